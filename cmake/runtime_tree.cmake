# Lays the runtime tree beside the executable; folders absent from the source are skipped.
# Bootstrap's styles (left-to-right and right-to-left) come from npm and are served by us:
# without them the page is unusable, so the tree is not laid without them.
set(BOOTSTRAP_CSS "${SRC}/node_modules/bootstrap/dist/css")
foreach(css bootstrap.min.css bootstrap.rtl.min.css)
  if(NOT EXISTS "${BOOTSTRAP_CSS}/${css}")
    message(FATAL_ERROR "Bootstrap is not installed (${BOOTSTRAP_CSS}/${css} is missing): "
                        "run scripts/install-deps.sh, or npm install in ${SRC}")
  endif()
endforeach()

foreach(dir web imgs files)
  if(IS_DIRECTORY "${SRC}/${dir}")
    file(COPY "${SRC}/${dir}" DESTINATION "${DST}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${DST}/temp")
file(COPY "${BOOTSTRAP_CSS}/bootstrap.min.css" "${BOOTSTRAP_CSS}/bootstrap.rtl.min.css"
     DESTINATION "${DST}/web/vendor")

# The client's text files are served gzip-compressed to browsers that take it: each gets a
# .gz beside it, made again when the file changes, kept only when it is smaller.
file(GLOB_RECURSE texts "${DST}/web/*.html" "${DST}/web/*.js" "${DST}/web/*.css"
     "${DST}/web/*.svg")
foreach(text ${texts})
  if(NOT EXISTS "${text}.gz" OR "${text}" IS_NEWER_THAN "${text}.gz")
    file(ARCHIVE_CREATE OUTPUT "${text}.gz" PATHS "${text}" FORMAT raw COMPRESSION GZip
         COMPRESSION_LEVEL 9)
    file(SIZE "${text}" plain)
    file(SIZE "${text}.gz" packed)
    if(NOT packed LESS plain)
      file(REMOVE "${text}.gz")
    endif()
  endif()
endforeach()
