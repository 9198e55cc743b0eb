# Fails when a file of a folder kept in rooms (the controller core, the
# controller's hardware) includes a header of a room after its own (see the
# folder's CMakeLists.txt). Tests and the testing room may include any room,
# unless CHECK_TESTS is on: then a test keeps to its room's order too (a
# folder whose rooms have a test binary each); production code never
# includes the testing room.
# Run as: cmake -DCORE_DIR=<folder> -DPREFIX=<root/core> -DROOMS=state,plan,... [-DCHECK_TESTS=ON] -P check_rooms.cmake
if(NOT PREFIX)
  set(PREFIX root/core)
endif()
string(REPLACE "," ";" ROOMS "${ROOMS}")
set(faults "")
list(LENGTH ROOMS room_count)
foreach(room ${ROOMS})
  list(FIND ROOMS ${room} rank)
  file(GLOB files ${CORE_DIR}/${room}/*.cpp ${CORE_DIR}/${room}/*.h)
  foreach(f ${files})
    if(f MATCHES "_test\\.cpp$" AND NOT CHECK_TESTS)
      continue()
    endif()
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${PREFIX}/")
    foreach(line ${lines})
      string(REGEX REPLACE ".*\"${PREFIX}/([a-z_]+)/.*" "\\1" other "${line}")
      list(FIND ROOMS ${other} other_rank)
      if(other STREQUAL "testing")
        set(other_rank ${room_count})
      endif()
      if(other_rank GREATER rank OR other_rank EQUAL -1)
        file(RELATIVE_PATH rel ${CORE_DIR} ${f})
        string(APPEND faults "  ${PREFIX}/${rel}: ${line} (${room} may not use ${other})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes against the rooms' order:\n${faults}")
endif()
