# dravik_version_resource(VARIABLE NAME): the program's icon and version record, for an executable of the Windows
# build. Writes NAME in the current build folder from resources/dravik.rc.in, with the icon's path pointed at the
# resources folder and the version and sponsor filled in, so that it compiles from any build folder; the resource
# compiler runs again when the icon changes. Sets VARIABLE to the file's path, to be listed among a target's
# sources or included by another resource script.
function(dravik_version_resource variable name)
  cmake_path(SET resources NORMALIZE "${PROJECT_SOURCE_DIR}/resources")
  file(READ ${resources}/dravik.rc.in text)
  string(REPLACE "@CMAKE_CURRENT_SOURCE_DIR@" "${resources}" text "${text}")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
  set_property(SOURCE ${output} APPEND PROPERTY OBJECT_DEPENDS ${resources}/dravik.ico)
  set(${variable} ${output} PARENT_SCOPE)
endfunction()
