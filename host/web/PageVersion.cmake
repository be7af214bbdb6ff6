# After the web page's link: the service worker (sw.js) from its template, stamped with a
# version made from every file it keeps, so that a changed page is a new version.
#   cmake -DPAGE_DIR=<the page's folder> -DTEMPLATE=<ServiceWorker.js> -P PageVersion.cmake
set(hashes "")
foreach(file index.html index.js index.wasm index.data manifest.webmanifest icon-32.png
             icon-256.png
             audio-worklet.js)
  file(SHA256 ${PAGE_DIR}/${file} hash)
  string(APPEND hashes ${hash})
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 GH_PAGE_VERSION)
configure_file(${TEMPLATE} ${PAGE_DIR}/sw.js @ONLY)
