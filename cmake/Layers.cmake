# The layers: platform <- net, sys <- engine <- app, ui, with tools and tests
# on top. Inside engine/: the checks <- the list <- the run, so the publisher
# can take the list and the checks without the run. A layer's library sees the headers of its own folder and of the
# libraries it links, nothing else, so an #include that goes the wrong way
# fails to compile.
#
# Sources name headers from the repository root ("engine/list/code_list.h").
# The build tree holds a folder per layer with one link in it, at the layer's
# own path, to the source folder; that folder is the layer's include path.
function(lks_layer_library target folder)
  string(REPLACE "/" "_" layer ${folder})
  set(include_dir ${PROJECT_BINARY_DIR}/layers/${layer})
  set(link ${include_dir}/${folder})
  set(points_to "")
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} points_to)
  endif()
  if(NOT points_to STREQUAL "${PROJECT_SOURCE_DIR}/${folder}")  # none yet, or a moved tree's
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${include_dir})
endfunction()
