# cmake -DFILE=<file> [-DDEPENDENCIES=<make rule>] -P WriteChecksum.cmake: writes a checksum of
# <file> to <file>.sum. With DEPENDENCIES, the checksum is of the contents of the files the rule
# names, in its order, and not of <file> itself: clang's precompiled header records the folder it
# was built in, so its bytes differ from clone to clone although it was made of the same files.
if(NOT DEFINED DEPENDENCIES)
  file(SHA256 "${FILE}" checksum)
  file(WRITE "${FILE}.sum" "${checksum}\n")
  return()
endif()
file(READ "${DEPENDENCIES}" rule)
# "output: input input \
#   input", with a space in a name written "\ ".
string(REPLACE "\\\n" " " rule "${rule}")
string(REPLACE "\\ " "\t" rule "${rule}")
string(FIND "${rule}" ": " colon)
if(colon LESS 0)
  message(FATAL_ERROR "${DEPENDENCIES} names no inputs")
endif()
math(EXPR first "${colon} + 2")
string(SUBSTRING "${rule}" ${first} -1 rule)
string(STRIP "${rule}" rule)
string(REGEX REPLACE "[ \n]+" ";" inputs "${rule}")
set(contents "")
foreach(input IN LISTS inputs)
  string(REPLACE "\t" " " input "${input}")
  file(SHA256 "${input}" checksum)
  string(APPEND contents "${checksum}\n")
endforeach()
string(SHA256 checksum "${contents}")
file(WRITE "${FILE}.sum" "${checksum}\n")
