# db_add_firmware_image(<name> SOURCES <program sources> [LIBRARIES <drivers>]
#                       CHIP_SELECT <FIRMWARE|SPI_MASTER> APP_ID <n> [LINK <MASTER|GPIO>]
#                       [BOARD_LOG] [DEBUG_OF <image>])
# links <name>.elf from the image's sources, its driver libraries and this
# folder's board sources
# for the board variant whose panel chip select is driven by the firmware
# (a GPIO pin that follows CS_Write) or by the SPI master (its own select
# output; on the GPIO link the bit-banged master lowers it around each byte).
# With LINK MASTER (the default) the board layer is the SPI master in the
# programmable logic, with LINK GPIO the bit-banged link on plain GPIO and a
# start-up that sets the 48 MHz clock from the factory trims. APP_ID is the
# application ID in the bootloader metadata, one per image so a bootloader
# host can tell them apart. BOARD_LOG (or the cache option DB_BOARD_LOG for
# every image) builds the debug board with board_log() (board.h), the
# semihosting console; without it board_log is nothing and the image holds
# none of it. DEBUG_OF <image> makes target <name> the debug build of
# <image>: the same sources, board and drivers without link-time
# optimisation, at -Og with full debug information (-g3), so every source
# line is a breakpoint and locals live where gdb can read them; it is
# written to debug/<image>.elf (with .hex and .cyacd) and has no size
# report (its budgets are the release image's). It then writes beside it:
#   <name>.map                  linker map
#   <name>.hex                  Intel HEX of the application and its metadata
#   <name>.cyacd                the bootloader host's file (rows 30 up, metadata row)
#   <name>.size.txt / .json     flash and RAM by region, worst-case stack,
#                               each against its budget (over or under)
#
# The build fails only where an image cannot work on the chip: flash beyond
# the application area, SRAM overfull with the RAM vector table and the stack
# reserve (both checked by the linker script), or a worst-case stack that
# reaches down into .bss (the size report). The budgets are goals of the
# shipped demos, checked by a test of those images (tests/imagetool), never a
# wall in front of a change of one's own.
#
# The whole image is compiled with link-time optimisation, so the board's
# per-byte functions inline into the drivers' pixel loops.

#
# Used in this tree (board/psoc4/CMakeLists.txt) and by the installed package
# (displayboard-config.cmake), which set beforehand: DB_SOURCE_ROOT (holds
# board/ and hw/), DB_BOARD_DIR, DB_BOARD_SOURCES, DB_BOARD_GPIO_SOURCES,
# DB_LINKER_SCRIPT, DB_IMAGE_TOOL_EXE (and DB_IMAGE_TOOL_TARGET, the target
# that builds it, or ''), DB_WARNINGS, the metadata values DB_SILICON_ID,
# DB_SILICON_REV, DB_APP_VERSION, DB_CUSTOM_ID, DB_BOOTLOADER_VERSION and the
# goals DB_FLASH_BUDGET, DB_STATIC_RAM_BUDGET, DB_STACK_BUDGET,
# DB_STACK_RESERVE.

function(db_add_firmware_image name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "BOARD_LOG" "CHIP_SELECT;APP_ID;LINK;DEBUG_OF" "SOURCES;LIBRARIES")
  if(NOT arg_CHIP_SELECT MATCHES "^(FIRMWARE|SPI_MASTER)$")
    message(FATAL_ERROR "db_add_firmware_image(${name}): CHIP_SELECT must be FIRMWARE or SPI_MASTER, not '${arg_CHIP_SELECT}'")
  endif()
  if(NOT arg_APP_ID MATCHES "^[0-9]+$")
    message(FATAL_ERROR "db_add_firmware_image(${name}): APP_ID <number> is required (the bootloader metadata's application ID)")
  endif()
  if(NOT DEFINED arg_LINK)
    set(arg_LINK MASTER)
  endif()
  if(arg_LINK STREQUAL "MASTER")
    set(board_sources ${DB_BOARD_SOURCES})
    set(link_definition "")
  elseif(arg_LINK STREQUAL "GPIO")
    set(board_sources ${DB_BOARD_GPIO_SOURCES})
    set(link_definition BOARD_LINK_GPIO)
  else()
    message(FATAL_ERROR "db_add_firmware_image(${name}): LINK must be MASTER or GPIO, not '${arg_LINK}'")
  endif()

  set(log_definition "")
  if(arg_BOARD_LOG OR DB_BOARD_LOG)
    list(APPEND board_sources ${DB_BOARD_DIR}/board_log.cpp)
    set(log_definition DB_BOARD_LOG)
  endif()

  if(arg_DEBUG_OF)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/debug)
    set(out ${out_dir}/${arg_DEBUG_OF})
  else()
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
    set(out ${out_dir}/${name})
  endif()
  # A driver library's sources compile here, as the image's first sources,
  # then the program's, then the board's: the link-time optimiser lays the
  # code out in the order it reads the objects (and CMake would put a
  # library's objects last), so this order keeps the images' bytes those of
  # the build before the drivers became libraries. The library still gives
  # its include paths; an image built outside this tree links the library's
  # archive instead (same code, another layout).
  set(driver_sources "")
  set(drivers "")
  set(other_libraries "")
  foreach(lib IN LISTS arg_LIBRARIES)
    set(real ${lib})
    set(is_driver FALSE)
    if(TARGET ${lib})
      get_target_property(aliased ${lib} ALIASED_TARGET)
      if(aliased)
        set(real ${aliased})
      endif()
      get_target_property(is_driver ${real} DB_DRIVER)
    endif()
    if(is_driver)
      get_target_property(dir ${real} SOURCE_DIR)
      get_target_property(srcs ${real} SOURCES)
      foreach(src IN LISTS srcs)
        cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir})
        list(APPEND driver_sources ${src})
      endforeach()
      list(APPEND drivers ${real})
    else()
      list(APPEND other_libraries ${lib})
    endif()
  endforeach()
  add_executable(${name} ${driver_sources} ${arg_SOURCES} ${board_sources})
  set_target_properties(${name} PROPERTIES SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY ${out_dir})
  if(arg_DEBUG_OF)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${arg_DEBUG_OF})
  endif()
  target_link_libraries(${name} PRIVATE ${other_libraries})
  foreach(driver IN LISTS drivers)
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${driver},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  # The image's sources see the source root (board/board.h, hw/), board/ and
  # their own folder.
  target_include_directories(${name} PRIVATE ${DB_SOURCE_ROOT} ${DB_SOURCE_ROOT}/board ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(${name} PRIVATE ${DB_BOARD_DIR})
  target_compile_definitions(${name} PRIVATE
      BOARD_CS_BY_${arg_CHIP_SELECT}
      ${link_definition}
      ${log_definition}
      BOARD_APP_ID=${arg_APP_ID}
      BOARD_APP_VERSION=${DB_APP_VERSION}
      BOARD_CUSTOM_ID=${DB_CUSTOM_ID}
      BOARD_BOOTLOADER_VERSION=${DB_BOOTLOADER_VERSION})
  # -g: debug information (symbols and source lines for the emulator, GDB
  # and addr2line) lives in sections that are never loaded; the flash bytes
  # are the same with or without it.
  if(arg_DEBUG_OF)
    # -Og after the build type's -Os: the last -O given wins.
    target_compile_options(${name} PRIVATE -Og -g3 $<$<COMPILE_LANGUAGE:CXX>:${DB_WARNINGS}>)
    target_link_options(${name} PRIVATE -g3)
  else()
    target_compile_options(${name} PRIVATE
        -g
        $<$<COMPILE_LANGUAGE:CXX>:${DB_WARNINGS}>
        $<$<COMPILE_LANGUAGE:CXX>:-flto>)
    # The stack-usage and call-graph files come from the link-time compilation:
    # <name>.elf.ltrans0.ltrans.su / .ci, one partition for the whole image. The
    # size report reads the .ci file, whose nodes carry the .su frame sizes.
    target_link_options(${name} PRIVATE -g -flto -flto-partition=one -fstack-usage -fcallgraph-info=su)
  endif()
  target_link_options(${name} PRIVATE
      -T${DB_LINKER_SCRIPT}
      # No page alignment: otherwise the first loadable segment would start
      # at 0 and carry the ELF headers into the bootloader's flash.
      -Wl,--nmagic
      -Wl,--defsym=__stack_reserve=${DB_STACK_RESERVE}
      -Wl,-Map=${out}.map)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${DB_LINKER_SCRIPT})
  set_property(TARGET ${name} APPEND PROPERTY ADDITIONAL_CLEAN_FILES
      ${out}.map ${out}.elf.ltrans0.ltrans.su ${out}.elf.ltrans0.ltrans.ci)
  if(DB_IMAGE_TOOL_TARGET)
    add_dependencies(${name} ${DB_IMAGE_TOOL_TARGET})
  endif()

  # Part of the link step, so an up-to-date .elf is always the final one:
  # the checksum byte goes into the metadata, then the loader files.
  add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${DB_IMAGE_TOOL_EXE} finalize --elf ${out}.elf --hex ${out}.hex --cyacd ${out}.cyacd
              --silicon-id ${DB_SILICON_ID} --silicon-rev ${DB_SILICON_REV}
      VERBATIM)
  if(arg_DEBUG_OF)
    return()
  endif()

  # The size report. The stack is measured from board_start: the reset
  # handler only loads the stack pointer and calls it. The stamp is written
  # only within the chip's limits, so an image that cannot work fails every
  # build until it fits; a budget exceeded is reported and the build goes on.
  add_custom_command(OUTPUT ${out}.size.ok
      BYPRODUCTS ${out}.size.txt ${out}.size.json
      COMMAND ${DB_IMAGE_TOOL_EXE} size --elf ${out}.elf
              --ci ${out}.elf.ltrans0.ltrans.ci
              --entry board_start
              --flash-budget ${DB_FLASH_BUDGET} --static-ram-budget ${DB_STATIC_RAM_BUDGET}
              --stack-budget ${DB_STACK_BUDGET}
              --txt ${out}.size.txt --json ${out}.size.json --stamp ${out}.size.ok
      DEPENDS ${name} ${out}.elf ${DB_IMAGE_TOOL_EXE}
      COMMENT "Size report of ${name}"
      VERBATIM)
  add_custom_target(${name}_size ALL DEPENDS ${out}.size.ok)
endfunction()
