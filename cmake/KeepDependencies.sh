#!/bin/sh
# Compiles one of clang's precompiled headers and keeps a copy of its dependency file, which
# Ninja deletes once it has read it: the header's checksum is made of what the header read
# (cmake/WriteChecksum.cmake). No compiler cache here: clang's header names the folder it was
# built in, and a cached one from another clone would name that clone's.
"$@" || exit
dependencies=
while [ $# -gt 0 ]; do
  [ "$1" != -MF ] || dependencies="$2"
  shift
done
[ -z "$dependencies" ] || cp "$dependencies" "$dependencies.kept"
