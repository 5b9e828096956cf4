# The compile check of the vendor-IDE port (ctest: psoc_creator_port).
#
# Compiles every driver and main of both images with the cross compiler the
# way the vendor project does: the sources unchanged, board/board.h as the
# seam, and the component API of the generated project (check/project.h)
# included first into every translation unit, so any disagreement between
# the seam's declarations and the components' (a type, the linkage) is a
# compile error. framing.c, the port's own D_C_Write, is compiled as C
# against the same API. Then every symbol the objects of an image leave
# undefined must be one the components or the compiler's helper library
# provide: the firmware needs nothing else of the platform.
#
# Inputs (-D): SOURCE_DIR (repository root), BINARY_DIR (scratch folder),
# CXX and C (arm-none-eabi compilers), NM.
cmake_minimum_required(VERSION 3.25)

set(port ${SOURCE_DIR}/ports/psoc-creator)
set(flags -mcpu=cortex-m0 -mthumb -mfloat-abi=soft -Os -ffunction-sections -fdata-sections
          -Wall -Wextra -Werror)
set(cxx_flags ${flags} -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics
              -fno-use-cxa-atexit -Wshadow -Wconversion -Wno-sign-conversion)
set(component_api SPIM_Start SPIM_WriteTxData SPIM_ReadTxStatus D_C_Pin_Write CS_Write RES_Write
                  LED_Write CyDelay)

file(MAKE_DIRECTORY ${BINARY_DIR})

function(compile out source)
  if(source MATCHES "\\.c$")
    set(cmd ${C} ${flags} -std=c11 -I${port}/check -c ${source} -o ${out})
  else()
    get_filename_component(dir ${source} DIRECTORY)
    set(cmd ${CXX} ${cxx_flags} -include ${port}/check/project.h -I${SOURCE_DIR} -I${dir} -I${driver_dir}
            -c ${source} -o ${out})
  endif()
  execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "psoc-creator port: ${source} does not compile against the component API:\n${o}${e}")
  endif()
endfunction()

function(symbols out object mode)
  execute_process(COMMAND ${NM} ${mode} --format=posix ${object} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "psoc-creator port: ${NM} ${object}: ${e}")
  endif()
  string(REGEX REPLACE "\n$" "" o "${o}")
  string(REPLACE "\n" ";" lines "${o}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" name "${line}")
    if(name)
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

foreach(image gfxdemo textdemo)
  if(image STREQUAL "gfxdemo")
    set(driver_dir ${SOURCE_DIR}/drivers/ili9341)
    set(sources ${driver_dir}/ILI9341.cpp ${SOURCE_DIR}/gfxdemo/main.cpp)
  else()
    set(driver_dir ${SOURCE_DIR}/drivers/tft)
    set(sources ${driver_dir}/TFT.cpp ${SOURCE_DIR}/textdemo/main.cpp)
  endif()
  list(APPEND sources ${port}/framing.c)
  set(defined)
  set(undefined)
  foreach(source IN LISTS sources)
    get_filename_component(stem ${source} NAME)
    set(object ${BINARY_DIR}/${image}-${stem}.o)
    compile(${object} ${source})
    symbols(d ${object} --defined-only)
    symbols(u ${object} --undefined-only)
    list(APPEND defined ${d})
    list(APPEND undefined ${u})
  endforeach()
  if(NOT "main" IN_LIST defined OR NOT "D_C_Write" IN_LIST defined)
    message(FATAL_ERROR "psoc-creator port: ${image} defines no main or no D_C_Write")
  endif()
  set(missing)
  foreach(name IN LISTS undefined)
    if(name IN_LIST defined OR name IN_LIST component_api OR name MATCHES "^__aeabi_|^__gnu_")
      continue()
    endif()
    list(APPEND missing ${name})
  endforeach()
  if(missing)
    list(REMOVE_DUPLICATES missing)
    message(FATAL_ERROR "psoc-creator port: ${image} needs symbols no component provides: ${missing}")
  endif()
  message(STATUS "psoc-creator port: ${image} compiles against the component API and needs nothing else")
endforeach()
