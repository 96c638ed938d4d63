# Lays the runtime tree beside the executable; folders absent from the source are skipped.
foreach(dir web imgs files)
  if(IS_DIRECTORY "${SRC}/${dir}")
    file(COPY "${SRC}/${dir}" DESTINATION "${DST}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${DST}/temp")
