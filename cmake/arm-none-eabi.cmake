# Cross toolchain for the PSoC 4 board: Cortex-M0 (ARMv6-M, Thumb only),
# arm-none-eabi GCC, no C library. Used by the `firmware` preset.
#
# Code generation for every firmware translation unit:
#   - Thumb for the Cortex-M0, -Os by default (the 5 KB budget per image);
#     a hot function may ask for more with __attribute__((optimize("O2"))).
#   - One section per function and per object, so the link keeps only what
#     is reached from the vector table and the metadata (--gc-sections).
#   - C++ without exceptions, RTTI, thread-safe statics or atexit
#     registration: nothing of the C++ run time is linked.
#   - No heap: the images link no start files and no C library, so a call to
#     malloc or operator new cannot resolve; the linker script also refuses
#     malloc and friends by name.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
# LTO-aware archive tools, in case a firmware library is ever archived.
set(CMAKE_AR arm-none-eabi-gcc-ar)
set(CMAKE_RANLIB arm-none-eabi-gcc-ranlib)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy CACHE FILEPATH "objcopy of the cross toolchain")
set(CMAKE_OBJDUMP arm-none-eabi-objdump CACHE FILEPATH "objdump of the cross toolchain")
set(CMAKE_SIZE arm-none-eabi-size CACHE FILEPATH "size of the cross toolchain")

# The compiler checks cannot link a program without a linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(DB_TARGET_FLAGS "-mcpu=cortex-m0 -mthumb -mfloat-abi=soft")
set(DB_SECTION_FLAGS "-ffunction-sections -fdata-sections")

set(CMAKE_C_FLAGS_INIT "${DB_TARGET_FLAGS} ${DB_SECTION_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT
    "${DB_TARGET_FLAGS} ${DB_SECTION_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit -fno-unwind-tables -fno-asynchronous-unwind-tables")
set(CMAKE_ASM_FLAGS_INIT "${DB_TARGET_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "${DB_TARGET_FLAGS} -nostdlib -Wl,--gc-sections -Wl,--no-warn-rwx-segments")
# No C library at all: the images bring their own start-up and need nothing
# of newlib; only the compiler's own helpers (libgcc) may be pulled in.
set(CMAKE_C_STANDARD_LIBRARIES "-lgcc")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lgcc")

# -Os whatever the build type: size is the budget; per-function -O2 where it pays.
foreach(lang C CXX ASM)
  set(CMAKE_${lang}_FLAGS_MINSIZEREL_INIT "-Os")
  set(CMAKE_${lang}_FLAGS_RELEASE_INIT "-Os")
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO_INIT "-Os -g")
  set(CMAKE_${lang}_FLAGS_DEBUG_INIT "-Os -g")
endforeach()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
