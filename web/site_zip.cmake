# Writes OUTPUT, a .zip of the page's folder FOLDER for a user to download:
# its files at the top, so that the folder Windows' "Extract All" and
# macOS's Archive Utility make (named after the .zip) holds index.html.
#
# usage: cmake -DOUTPUT=pelorix-web.zip -DFOLDER=build/web -P site_zip.cmake
file(GLOB_RECURSE files RELATIVE "${FOLDER}" LIST_DIRECTORIES false "${FOLDER}/*")
list(SORT files)
file(REMOVE "${OUTPUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${OUTPUT}" --format=zip -- ${files}
                WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
