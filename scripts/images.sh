# The image registry (images.txt) for the shell scripts; source it. CMake
# checks the table when it configures (cmake/images.cmake); here it is only
# read.
#   image_names                every image, in the table's order
#   image_field NAME FIELD     a field's value: program app_id chip_select link
#                              view host_pauses scenario twin goals ('' when
#                              absent; link defaults to master, view to 0xE8)
#   image_known NAME           true if NAME is an image of the table
#   image_elf NAME             build/firmware/PROGRAM/NAME.elf (where the
#                              firmware preset builds it)
declare -A _db_image_fields=()
_db_image_list=()
_db_registry="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/images.txt"
while read -r _name _rest; do
  _db_image_list+=("$_name")
  _db_image_fields["$_name.link"]=master
  _db_image_fields["$_name.view"]=0xE8
  for _kv in $_rest; do
    _db_image_fields["$_name.${_kv%%=*}"]=${_kv#*=}
  done
done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$_db_registry")
unset _name _rest _kv

image_names() { printf '%s\n' "${_db_image_list[@]}"; }
image_field() { printf '%s' "${_db_image_fields[$1.$2]-}"; }
image_known() { [ -n "${_db_image_fields[$1.link]-}" ]; }
image_elf() { printf 'build/firmware/%s/%s.elf' "$(image_field "$1" program)" "$1"; }
