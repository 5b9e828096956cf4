// The loadable-application metadata block in the last 64 bytes of flash: what
// the resident bootloader reads to validate and enter the application. The
// link fills in the start address and the application length; the image tool
// adds the checksum byte after the link, over the application's final bytes.
#include <stddef.h>
#include <stdint.h>

#include "hw/psoc4/memory_map.h"

#ifndef BOARD_APP_ID
#define BOARD_APP_ID 0
#endif
#ifndef BOARD_APP_VERSION
#define BOARD_APP_VERSION 0
#endif
#ifndef BOARD_CUSTOM_ID
#define BOARD_CUSTOM_ID 0
#endif
#ifndef BOARD_BOOTLOADER_VERSION
#define BOARD_BOOTLOADER_VERSION 0
#endif

extern "C" {
void Reset_Handler();
// Absolute linker symbol: the application's length rounded up to whole rows
// (the linker script's name).
extern const char __app_length[];  // NOLINT(bugprone-reserved-identifier)
}

namespace {

using namespace psoc4;

struct [[gnu::packed]] Metadata {
  uint8_t checksum;
  void (*start)();  // a Thumb function's address: bit 0 set
  uint32_t bootloaderLastRow;
  const char* appLength;
  uint8_t reserved0[3];
  uint8_t active;
  uint8_t verified;
  uint16_t bootloaderVersion;
  uint16_t appId;
  uint16_t appVersion;
  uint32_t customId;
  uint8_t reserved1[kMetadataSize - 0x1C];
};

static_assert(sizeof(Metadata) == kMetadataSize);
static_assert(offsetof(Metadata, checksum) == kMetaChecksum);
static_assert(offsetof(Metadata, start) == kMetaStartAddr);
static_assert(offsetof(Metadata, bootloaderLastRow) == kMetaBootLastRow);
static_assert(offsetof(Metadata, appLength) == kMetaAppLength);
static_assert(offsetof(Metadata, active) == kMetaActive);
static_assert(offsetof(Metadata, verified) == kMetaVerified);
static_assert(offsetof(Metadata, bootloaderVersion) == kMetaBootVersion);
static_assert(offsetof(Metadata, appId) == kMetaAppId);
static_assert(offsetof(Metadata, appVersion) == kMetaAppVersion);
static_assert(offsetof(Metadata, customId) == kMetaCustomId);

// Active: this is the application the bootloader runs. Verified stays 0: the
// bootloader sets it once it has checked the checksum on the device.
[[gnu::section(".cymeta"), gnu::used]] constinit const Metadata kMetadata = {
    .checksum = 0,
    .start = Reset_Handler,
    .bootloaderLastRow = kBootloaderLastRow,
    .appLength = __app_length,
    .reserved0 = {},
    .active = 1,
    .verified = 0,
    .bootloaderVersion = BOARD_BOOTLOADER_VERSION,
    .appId = BOARD_APP_ID,
    .appVersion = BOARD_APP_VERSION,
    .customId = BOARD_CUSTOM_ID,
    .reserved1 = {},
};

}  // namespace
