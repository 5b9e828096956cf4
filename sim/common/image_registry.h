// One firmware image of the registry (images.txt): the fields the host tools
// and the tests read. The table itself, db::images::kImages, is generated from
// images.txt at configure time (db/image_table.h, target db_image_table).
#ifndef SIM_COMMON_IMAGE_REGISTRY_H
#define SIM_COMMON_IMAGE_REGISTRY_H

#include <cstdint>
#include <ostream>

namespace db::images {

enum class ChipSelect { Firmware, SpiMaster };
enum class Link { Master, Gpio };

// The firmware build writes an image to <firmware build>/<program>/<name>.elf.
struct Image {
  const char* name;          // "gfxdemo"
  const char* program;       // its program's folder, "gfxdemo"
  unsigned app_id;           // bootloader metadata application ID, unique
  ChipSelect chip_select;    // who drives the panel's chip select
  Link link;                 // SPI master or bit-banged GPIO link
  std::uint8_t view;         // MADCTL the pictures are shown in
  bool host_run;             // has a host run (NAME_hostrun)
  unsigned host_startup_pauses;
  unsigned host_cycle_pauses;
  const char* scenario;      // "scenarios/gfxdemo.yaml" or ""
  const char* twin;          // the image on the other board variant, or ""
  bool demo_goals;           // the shipped demos' size and speed goals apply
  // The CPU engine its runs need ("interp": it takes exceptions, which
  // Unicorn does not), "" for the default.
  const char* engine = "";
};

// Test output names the image, not its bytes.
inline void PrintTo(const Image& image, std::ostream* os) { *os << image.name; }

}  // namespace db::images

#endif  // SIM_COMMON_IMAGE_REGISTRY_H
