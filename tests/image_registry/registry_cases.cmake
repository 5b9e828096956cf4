# Each case is a table and the message its configure must stop with ('' for
# a table that must be accepted). Inputs (-D): SOURCE_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_DIR})

set(ok "gfxdemo program=gfxdemo app_id=1 chip_select=firmware")
# name | table (\n between lines) | expected message (regex)
set(cases
  "Shipped|@SHIPPED@|"
  "Minimal|${ok}|"
  "DuplicateAppId|${ok}\nother program=textdemo app_id=1 chip_select=spi_master|images.txt:2: app_id 1 of 'other' is already that of 'gfxdemo': each image needs its own"
  "DuplicateName|${ok}\n\ngfxdemo program=gfxdemo app_id=2 chip_select=firmware|images.txt:3: image 'gfxdemo' is declared twice"
  "MissingAppId|gfxdemo program=gfxdemo chip_select=firmware|images.txt:1: image 'gfxdemo' needs app_id=N"
  "AppIdZero|gfxdemo program=gfxdemo app_id=0 chip_select=firmware|app_id of 'gfxdemo' must be a number from 1 to 65535, not '0'"
  "AppIdTooLarge|gfxdemo program=gfxdemo app_id=65536 chip_select=firmware|app_id of 'gfxdemo' must be a number from 1 to 65535"
  "UnknownField|${ok} colour=red|unknown field 'colour'"
  "NotKeyValue|${ok} fast|'fast' is not key=value"
  "NoProgramFolder|gfxdemo program=nowhere app_id=1 chip_select=firmware|program of 'gfxdemo': nowhere/CMakeLists.txt does not exist"
  "MissingProgram|gfxdemo app_id=1 chip_select=firmware|image 'gfxdemo' needs program=FOLDER"
  "BadChipSelect|gfxdemo program=gfxdemo app_id=1 chip_select=gpio|chip_select of 'gfxdemo' must be firmware or spi_master, not 'gpio'"
  "BadLink|${ok} link=usb|link of 'gfxdemo' must be master or gpio, not 'usb'"
  "BadView|${ok} view=232|view of 'gfxdemo' must be a MADCTL byte such as 0xE8, not '232'"
  "BadHostPauses|${ok} host_pauses=2|host_pauses of 'gfxdemo' must be START\\+CYCLE"
  "NoPauseInCycle|${ok} host_pauses=2+0|host_pauses of 'gfxdemo' must be START\\+CYCLE"
  "MissingScenario|${ok} scenario=scenarios/none.yaml|scenario of 'gfxdemo': scenarios/none.yaml does not exist"
  "UnknownTwin|${ok} twin=other|twin of 'gfxdemo' must be another image of the table, not 'other'"
  "TwinOfOtherProgram|${ok}\nt program=textdemo app_id=2 chip_select=spi_master twin=gfxdemo|'t' and its twin 'gfxdemo' must run the same program"
  "BadName|Gfx program=gfxdemo app_id=1 chip_select=firmware|image name 'Gfx' must be lower case"
  "DebugName|gfxdemo-debug program=gfxdemo app_id=1 chip_select=firmware|ends in -debug, the name of every image's debug build target"
  "Empty|# nothing\n|no image declared")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 table)
  list(LENGTH fields n)
  set(expect "")
  if(n GREATER 2)
    list(GET fields 2 expect)
  endif()
  if(table STREQUAL "@SHIPPED@")
    set(file ${SOURCE_DIR}/images.txt)
  else()
    string(REPLACE "\\n" "\n" table "${table}")
    set(file ${WORK_DIR}/${name}.txt)
    file(WRITE ${file} "${table}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROJECT_SOURCE_DIR=${SOURCE_DIR} -DDB_IMAGE_REGISTRY=${file}
                          -P ${SOURCE_DIR}/cmake/images.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # message() wraps its text: compare with the line breaks undone.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failures "${name}: rejected a good table: ${err}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failures "${name}: accepted a table that must stop with '${expect}'")
  elseif(NOT err MATCHES "${expect}")
    list(APPEND failures "${name}: expected '${expect}', got: ${err}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH cases n)
message(STATUS "image registry: ${n} tables checked")
