# Writes OUTPUT, the page's service worker, from TEMPLATE (web/sw.js): the
# files it keeps (FILES, names in FOLDER, and the folder itself, which a
# server answers with index.html) and a cache name from their contents, so
# that every new build of the page replaces the cache of the last one.
#
# usage: cmake -DOUTPUT=sw.js -DTEMPLATE=web/sw.js -DFOLDER=build/web
#              -DFILES="index.html|app.js" -P sw_js.cmake
string(REPLACE "|" ";" FILES "${FILES}")
set(hashes "")
set(PELORIX_SITE_FILES "'./'")
foreach(file IN LISTS FILES)
  file(SHA256 "${FOLDER}/${file}" hash)
  string(APPEND hashes "${hash} ${file}\n")
  string(APPEND PELORIX_SITE_FILES ", '${file}'")
endforeach()
string(SHA256 PELORIX_SITE_HASH "${hashes}")
string(SUBSTRING "${PELORIX_SITE_HASH}" 0 16 PELORIX_SITE_HASH)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
