# The browser build: the app's subsystems as on the desktop (tavrosk_app), the web backends
# (tavrosk_platform_web) in place of SDL, linked into tavrosk.js + tavrosk.wasm. The page
# (index.html) and the content around them are laid out by tools/build-web.sh.

# The scenes, prefabs, lessons and the build list go into one packed file that the page loads
# before the app starts; pictures, sounds and fonts stay files that the browser fetches as used.
set(TAVROSK_WEB_PACK "" CACHE PATH "Folder of the content to pack (tools/build-web.sh makes it)")

add_executable(tavrosk app/main_web.cpp)
set_target_properties(tavrosk PROPERTIES SUFFIX ".js"
    LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/platform/web/library.js")
target_link_libraries(tavrosk PRIVATE ${TAVROSK_PROGRAM_LINKS_app/main_web.cpp} tavrosk_warnings)
target_link_options(tavrosk PRIVATE
    -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sFETCH=1 -sFORCE_FILESYSTEM=1 -lidbfs.js
    -sEXPORTED_RUNTIME_METHODS=[FS,IDBFS,addRunDependency,removeRunDependency,UTF8ToString]
    -sEXPORTED_FUNCTIONS=[_main,_malloc,_free]
    "SHELL:--js-library ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/library.js"
    "SHELL:--preload-file ${TAVROSK_WEB_PACK}@/content")
