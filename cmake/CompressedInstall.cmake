# dravik_install_compressed(TARGET FILE DESTINATION): FILE of the current source folder, compressed as Debian keeps
# man pages and changelogs (gzip -9; -n leaves out the name and time, so every build gives the same bytes), to
# FILE.gz in the current build folder, made by TARGET as part of every build and installed into DESTINATION.
function(dravik_install_compressed target file destination)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${file} > ${output}
    DEPENDS ${file} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination})
endfunction()
