#!/bin/sh
# Installs the build into a scratch prefix and checks that every relative link
# of the installed README (and of the Markdown files it links) resolves
# inside the installed documentation directory, and that hourgraph's bash
# completion is where bash-completion looks for it; the man pages are
# installed once (not again among the documentation), and hourgraph's names
# the installed copy of the web page's documentation.
#   tests/installed_links.sh CMAKE BUILD_DIR INSTALL_PREFIX INSTALL_DOCDIR
set -eu
cmake=$1
build=$2
install_prefix=$3
install_docdir=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
docs="$prefix/share/doc/hourbar"
test -s "$prefix/share/bash-completion/completions/hourgraph"
status=0
if [ -n "$(find "$docs" -name '*.1')" ]; then
  echo "man page sources among the installed documentation: $(find "$docs" -name '*.1')" >&2
  status=1
fi
# The man page names the web page's documentation by its installed path,
# which below the scratch prefix is the same path under "$prefix".
web_doc="$install_docdir/doc/hourgraph_web.md"
if ! grep -qF "$web_doc" "$prefix/share/man/man1/hourgraph.1"; then
  echo "man hourgraph does not name $web_doc" >&2
  status=1
fi
[ -s "$prefix${web_doc#"$install_prefix"}" ] || { echo "$web_doc is not installed" >&2; status=1; }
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
