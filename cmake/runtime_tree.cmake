# Lays the runtime tree beside the executable; folders absent from the source are skipped.
foreach(dir web imgs files)
  if(IS_DIRECTORY "${SRC}/${dir}")
    file(COPY "${SRC}/${dir}" DESTINATION "${DST}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${DST}/temp")
# Bootstrap's styles (left-to-right and right-to-left), installed from npm, served by us.
set(BOOTSTRAP_CSS "${SRC}/node_modules/bootstrap/dist/css")
if(IS_DIRECTORY "${BOOTSTRAP_CSS}")
  file(COPY "${BOOTSTRAP_CSS}/bootstrap.min.css" "${BOOTSTRAP_CSS}/bootstrap.rtl.min.css"
       DESTINATION "${DST}/web/vendor")
else()
  message(WARNING "Bootstrap is not installed (scripts/install-deps.sh): the page will lack its styles")
endif()
