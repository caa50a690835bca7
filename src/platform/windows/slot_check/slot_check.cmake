# The compile-time check of the UI Automation vtable slots (see
# uia_slot_probe.cpp), run before the Windows desktop builds.
set(TALVEX_SLOT_DIR ${CMAKE_CURRENT_LIST_DIR})
file(STRINGS ${TALVEX_SLOT_DIR}/uia_slot_probe.cpp slot_lines REGEX "^TALVEX_SLOT\\(")
list(LENGTH slot_lines slot_count)
set(slot_asm ${CMAKE_BINARY_DIR}/uia_slot_probe.s)
set(slot_stamp ${CMAKE_BINARY_DIR}/uia_slot_check.stamp)
add_custom_command(
  OUTPUT ${slot_stamp}
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O2 -S -I${PROJECT_SOURCE_DIR}/src
          ${TALVEX_SLOT_DIR}/uia_slot_probe.cpp -o ${slot_asm}
  COMMAND ${CMAKE_COMMAND} -DASM=${slot_asm} -DSTAMP=${slot_stamp} -DEXPECTED_COUNT=${slot_count}
          -P ${TALVEX_SLOT_DIR}/check_slots.cmake
  DEPENDS ${TALVEX_SLOT_DIR}/uia_slot_probe.cpp ${TALVEX_SLOT_DIR}/check_slots.cmake
          ${PROJECT_SOURCE_DIR}/src/platform/windows/uia_com.hpp
  COMMENT "Checking the UI Automation vtable slots"
  VERBATIM)
add_custom_target(talvex_uia_slot_check DEPENDS ${slot_stamp})
