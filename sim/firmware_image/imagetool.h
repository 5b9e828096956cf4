// db_imagetool: the post-link steps of a firmware image (see imagetool.cpp).
#ifndef SIM_FIRMWARE_IMAGE_IMAGETOOL_H
#define SIM_FIRMWARE_IMAGE_IMAGETOOL_H

#include <iosfwd>
#include <string>
#include <vector>

namespace sim::firmware_image {

// args without the program name; returns the exit status (sim/common/exit_codes.h).
int imagetoolMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sim::firmware_image

#endif  // SIM_FIRMWARE_IMAGE_IMAGETOOL_H
