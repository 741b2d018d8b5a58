# Builds the report page from web/ at build time: the style, the page's code
# and the 3Dmol.js viewer library (with its licence) go into the page, which
# is cut at its data placeholder into the two texts of src/report/report_page.h.
#   cmake -DWEB_DIR=... -DLIBRARY=... -DLICENCE=... -DOUT=... -P embed_web.cmake
# Another page of web/ (PAGE.html, PAGE.css, PAGE.js) is built the same way
# with -DPAGE=matrix -DHEADER=matrix/matrix_page.h -DFUNCTION=matrix_page; -DBASE_CSS=report puts report.css
# before the page's own style (a page drawn on the report's style).
if(NOT PAGE)
  set(PAGE report)
  set(HEADER report/report_page.h)
  set(FUNCTION report_page)
endif()
file(READ "${WEB_DIR}/${PAGE}.html" page)
file(READ "${WEB_DIR}/${PAGE}.css" css)
if(BASE_CSS)
  file(READ "${WEB_DIR}/${BASE_CSS}.css" base_css)
  set(css "${base_css}\n${css}")
endif()
file(READ "${WEB_DIR}/${PAGE}.js" app)
file(READ "${LIBRARY}" library)
file(READ "${LICENCE}" licence)
get_filename_component(library_dir "${LIBRARY}" DIRECTORY)
get_filename_component(library_name "${LIBRARY}" NAME)
if(EXISTS "${library_dir}/${library_name}.LICENSE.txt")
  file(READ "${library_dir}/${library_name}.LICENSE.txt" bundled)
  string(APPEND licence "\n${bundled}")
endif()

foreach(text IN ITEMS library app)
  string(FIND "${${text}}" "</script" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "embed_web: ${text} holds \"</script\", which would end its element early")
  endif()
endforeach()
string(REPLACE "&" "&amp;" licence "${licence}")
string(REPLACE "<" "&lt;" licence "${licence}")
string(REPLACE ">" "&gt;" licence "${licence}")

string(REPLACE "/*@CSS@*/" "${css}" page "${page}")
string(REPLACE "@3DMOL_LICENSE@" "${licence}" page "${page}")
string(REPLACE "/*@APP@*/" "${app}" page "${page}")
string(REPLACE "/*@3DMOL@*/" "${library}" page "${page}")
string(FIND "${page}" "@DATA@" cut)
if(cut EQUAL -1)
  message(FATAL_ERROR "embed_web: ${PAGE}.html has no @DATA@ placeholder")
endif()
string(SUBSTRING "${page}" 0 ${cut} head)
math(EXPR rest "${cut} + 6")
string(SUBSTRING "${page}" ${rest} -1 tail)

# Raw string literals, cut into pieces that every compiler takes.
function(literal text out)
  set(result "")
  string(LENGTH "${text}" length)
  set(start 0)
  while(start LESS length)
    string(SUBSTRING "${text}" ${start} 16000 piece)
    string(FIND "${piece}" ")kvweb\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "embed_web: the page holds the literal delimiter")
    endif()
    string(APPEND result "R\"kvweb(${piece})kvweb\"\n")
    math(EXPR start "${start} + 16000")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()
literal("${head}" head_literal)
literal("${tail}" tail_literal)

file(WRITE "${OUT}.tmp" "// Generated from web/ by cmake/embed_web.cmake: do not edit.
#include \"${HEADER}\"

namespace kavolta {
namespace {
const char kHead[] =
${head_literal};
const char kTail[] =
${tail_literal};
}  // namespace
std::string_view ${FUNCTION}_head() { return {kHead, sizeof kHead - 1}; }
std::string_view ${FUNCTION}_tail() { return {kTail, sizeof kTail - 1}; }
}  // namespace kavolta
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
