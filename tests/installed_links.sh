#!/bin/sh
# Installs the build into a scratch prefix and checks that every relative link
# of the installed README (and of the Markdown files it links) resolves
# inside the installed documentation directory, and that hourgraph's bash
# completion is where bash-completion looks for it.
#   tests/installed_links.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
docs="$prefix/share/doc/hourbar"
test -s "$prefix/share/bash-completion/completions/hourgraph"
status=0
for page in $(find "$docs" -name '*.md'); do
  dir=$(dirname "$page")
  # Markdown links and images: ](target) with no scheme and no bare anchor.
  for target in $(grep -oE '\]\([^)# ]+' "$page" | sed 's/^](//' | grep -vE '^[a-z]+:'); do
    if [ ! -e "$dir/$target" ]; then
      echo "${page#"$docs"/}: $target does not resolve in the installed documentation" >&2
      status=1
    fi
  done
done
exit $status
