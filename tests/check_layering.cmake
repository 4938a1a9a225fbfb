# Fails when a file of a plain (widget-free) layer includes a Qt header.
file(GLOB_RECURSE sources
  ${ROOT}/numeric/*.h ${ROOT}/numeric/*.cpp
  ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp
  ${ROOT}/plot/*.h ${ROOT}/plot/*.cpp
  ${ROOT}/window/plain/*.h ${ROOT}/window/plain/*.cpp)
set(offenders "")
foreach(file IN LISTS sources)
  if(file MATCHES "/plot/qt/")
    continue()
  endif()
  file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]Q")
  if(hits)
    list(APPEND offenders "${file}: ${hits}")
  endif()
endforeach()
if(offenders)
  string(REPLACE ";" "\n" text "${offenders}")
  message(FATAL_ERROR "Qt headers included below the window layer:\n${text}")
endif()
message(STATUS "plain layers checked: no Qt includes")
