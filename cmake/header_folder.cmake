# Gives a library an include folder of its own in the build tree, in which `name` (such as
# "measure" or "shell/vcl") stands for the library's source folder: its users reach its headers
# as "name/header.h" and no other folder of the project.
function(luminaka_header_folder target name)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  cmake_path(GET name PARENT_PATH parent)
  file(MAKE_DIRECTORY ${root}/${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
