#!/bin/bash
# Every include between the folders of src/ goes where src/layers.txt allows: from a folder to its
# own folder, to the folders its line names, and to what those allow in turn; a file with a line
# of its own (a main) follows that line. The same lines decide what CMake links. Prints each
# include that reaches elsewhere and each line that names a layer listed after it, and fails if
# there is one.
#
#   tools/check-layers.sh [SRC]      SRC: the source folder, src/ of this checkout by default
set -euo pipefail
src=${1:-$(dirname "$0")/../src}
cd "$src"

declare -A uses rank allowed
order=()
status=0
while IFS= read -r line; do
    [[ $line =~ ^([^#:][^:]*):(.*)$ ]] || continue
    layer=${BASH_REMATCH[1]}
    uses[$layer]=${BASH_REMATCH[2]}
    for use in ${uses[$layer]}; do
        if [ -z "${rank[$use]:-}" ]; then
            echo "src/layers.txt: $layer names $use, which is not a layer listed before it"
            status=1
        fi
    done
    rank[$layer]=${#order[@]}
    order+=("$layer")
done <layers.txt

# What a layer's files may include: its own folder, the layers it names and what they allow.
allow() {
    local layer=$1 use
    [ -n "${allowed[$layer]:-}" ] && return
    local set=" ${layer%/*.cpp} "
    for use in ${uses[$layer]}; do
        allow "$use"
        set+="${allowed[$use]} "
    done
    allowed[$layer]=$set
}

# The layer an include path or a file belongs to: the longest layer folder it lies in.
layer_of() {
    local path=$1 best="" layer
    for layer in "${order[@]}"; do
        [[ $layer == *.cpp ]] && continue
        if [[ $path == "$layer"/* && ${#layer} -gt ${#best} ]]; then best=$layer; fi
    done
    echo "$best"
}

while IFS= read -r file; do
    file=${file#./}
    if [ -n "${uses[$file]+set}" ]; then own=$file; else own=$(layer_of "$file"); fi
    [ -n "$own" ] || continue
    allow "$own"
    while IFS= read -r target; do
        to=$(layer_of "$target")
        [ -n "$to" ] || continue
        if [[ ${allowed[$own]} != *" $to "* ]]; then
            echo "src/$file includes $target, from $to, which $own does not name"
            status=1
        fi
    done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*|\1|p' "$file")
done < <(find . \( -name '*.h' -o -name '*.cpp' \) | sort)
exit $status
