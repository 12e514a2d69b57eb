# Fails when a file of a layer includes a header of a layer above its own.
#   cmake -DSOURCE_DIR=<root> "-DLAYERS=<layer;layer;...>" -P CheckLayers.cmake
# LAYERS lists the layer folders from the bottom up (ZID_LAYERS). A quoted
# include names its header from the root ("dbengine/core/engine.h"); one that
# names no layer folder (a header beside the file) is the file's own layer.
# tests/ and bench/ stand above every layer and are not checked.
if(NOT SOURCE_DIR OR NOT LAYERS)
  message(FATAL_ERROR "CheckLayers.cmake needs SOURCE_DIR and LAYERS")
endif()

# The index of the layer a path (relative to the root) lies in, or -1.
function(layer_of path out)
  set(best -1)
  set(bestLength 0)
  set(index 0)
  foreach(layer IN LISTS LAYERS)
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${layer}/" AND length GREATER bestLength)
      set(best ${index})
      set(bestLength ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

set(violations "")
set(checked 0)
foreach(layer IN LISTS LAYERS)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${layer})
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.cc)
  foreach(source IN LISTS files)
    layer_of("${source}" own)
    list(GET LAYERS ${own} ownName)
    if(NOT ownName STREQUAL layer)
      continue()  # a folder of a layer nested in this one: checked as that layer
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      math(EXPR checked "${checked} + 1")
      layer_of("${header}" included)
      if(included GREATER own)
        list(GET LAYERS ${included} includedName)
        list(APPEND violations "${source} (${layer}) includes ${header} (${includedName})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes of a layer above the file's own:\n  ${text}")
endif()
message(STATUS "${checked} includes, each of the file's own layer or one below")
