# The compile-time checks of our hand-declared COM vtable slots: each probe
# file (see slot_probe.hpp) is compiled to assembly and check_slots.cmake
# compares every probe's slot with the documented one in its name.
set(TALVEX_SLOT_DIR ${CMAKE_CURRENT_LIST_DIR})

# talvex_slot_check(<target> NAME <what> PROBE <file> HEADERS <headers>...)
# makes <target>, which fails when a slot is out of place.
function(talvex_slot_check target)
  cmake_parse_arguments(CHECK "" "NAME;PROBE" "HEADERS" ${ARGN})
  set(probe ${TALVEX_SLOT_DIR}/${CHECK_PROBE})
  file(STRINGS ${probe} slot_lines REGEX "^TALVEX_SLOT\\(")
  list(LENGTH slot_lines slot_count)
  get_filename_component(probe_name ${CHECK_PROBE} NAME_WE)
  set(slot_asm ${CMAKE_BINARY_DIR}/${probe_name}.s)
  set(slot_stamp ${CMAKE_BINARY_DIR}/${probe_name}.stamp)
  set(headers)
  foreach(header ${CHECK_HEADERS})
    list(APPEND headers ${PROJECT_SOURCE_DIR}/src/${header})
  endforeach()
  add_custom_command(
    OUTPUT ${slot_stamp}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O2 -S -I${PROJECT_SOURCE_DIR}/src ${probe} -o ${slot_asm}
    COMMAND ${CMAKE_COMMAND} -DASM=${slot_asm} -DSTAMP=${slot_stamp} -DEXPECTED_COUNT=${slot_count}
            "-DNAME=${CHECK_NAME}" -P ${TALVEX_SLOT_DIR}/check_slots.cmake
    DEPENDS ${probe} ${TALVEX_SLOT_DIR}/slot_probe.hpp ${TALVEX_SLOT_DIR}/check_slots.cmake ${headers}
    COMMENT "Checking the ${CHECK_NAME} vtable slots"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${slot_stamp})
endfunction()

talvex_slot_check(talvex_uia_slot_check NAME "UI Automation"
  PROBE uia_slot_probe.cpp HEADERS platform/windows/uia_com.hpp)
talvex_slot_check(talvex_webview2_slot_check NAME "WebView2"
  PROBE webview2_slot_probe.cpp HEADERS platform/windows/shell/webview2_com.hpp)
talvex_slot_check(talvex_toast_slot_check NAME "toast notification"
  PROBE toast_slot_probe.cpp HEADERS platform/windows/shell/toast_com.hpp)
