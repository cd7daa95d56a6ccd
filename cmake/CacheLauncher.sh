#!/bin/sh
# Runs one compilation through the compiler cache (cmake/CompilerCache.cmake sets the cache's
# settings and calls this with the cache program, the compiler and its arguments).
#
# clang takes the precompiled header's options through -Xclang, and the cache does not make the
# paths in those arguments relative to the tree as it does for every other option. An -Xclang
# argument inside the folder the compilation runs in (the build folder) is given relative to it
# here, so that the same compilation in a clone in another folder hashes the same.
previous=
for argument do
  shift
  case "$previous" in
    -Xclang)
      case "$argument" in
        "$PWD"/*) argument=${argument#"$PWD"/} ;;
      esac
      ;;
  esac
  set -- "$@" "$argument"
  previous=$argument
done
exec "$@"
