#!/bin/sh
# Runs one compilation of the each-alone check (cmake/EachAlone.cmake): the compiler, called with
# the arguments it was given and -fsyntax-only, reads and checks the source and writes its
# dependency file but no object; the object the build expects (-o) is then left as an empty file,
# which stands for the check passed until the source or a header it includes changes.
output=
previous=
for argument do
  if [ "$previous" = "-o" ]; then
    output=$argument
  fi
  previous=$argument
done
"$@" -fsyntax-only || exit
if [ -n "$output" ]; then
  : >"$output"
fi
