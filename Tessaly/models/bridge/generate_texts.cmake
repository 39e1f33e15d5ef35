# Makes models/bridge/text_keys.h and .cpp from the table of text keys: one function
# per key, named after it ("connection.edit.title" gives
# texts::connectionEditTitle), taking the key's values in order, and the list
# of every key with its values and English text; a key whose text marks a
# menu item's mnemonic ("&") has a second function under texts::menu that
# keeps the mark. A key followed by "[one]"
# is the form of the key above it for a count of one: it takes the same
# values, of which exactly one is a count, and has no function of its own.
#   cmake -DTABLE=<keys.table> -DOUT=<folder> -P generate_texts.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${TABLE} lines ENCODING UTF-8)
set(header "// Made from Tessaly/resources/texts/keys.table at build time: edit the table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessaly::app {

// One key of the table: its values as letters (t text, c count) and its
// English text.
struct TextKey {
  std::string_view key;
  std::string_view values;
  std::string_view english;
};

std::span<const TextKey> allTextKeys();

namespace texts {
")
set(table "")
set(functions "")
set(menuHeader "")
set(menuFunctions "")
set(seen "")
set(previous "")
set(previousValues "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z0-9.]+(\\[one\\])?) +\\| +([-a-z, ]+) +\\| (.*)$")
    message(FATAL_ERROR "${TABLE}: not a line of the table: ${line}")
  endif()
  set(key ${CMAKE_MATCH_1})
  set(form "${CMAKE_MATCH_2}")
  string(STRIP "${CMAKE_MATCH_3}" values)
  set(english "${CMAKE_MATCH_4}")
  if(key IN_LIST seen)
    message(FATAL_ERROR "${TABLE}: the key ${key} stands twice")
  endif()
  list(APPEND seen ${key})
  if(form)
    # The form for one: under its key, with its values, one of them a count.
    if(NOT key STREQUAL "${previous}[one]" OR NOT values STREQUAL previousValues)
      message(FATAL_ERROR "${TABLE}: ${key} does not follow its key with the same values")
    endif()
    string(REGEX MATCHALL "count" counts "${values}")
    list(LENGTH counts counted)
    if(NOT counted EQUAL 1)
      message(FATAL_ERROR "${TABLE}: ${key}: a form for one needs exactly one count among the values")
    endif()
    string(APPEND table "    {\"${key}\", \"${previousLetters}\", R\"tsy(${english})tsy\"},\n")
    continue()
  endif()
  set(previous ${key})
  set(previousValues "${values}")
  # The function's name: the key's words joined, each after the first with a
  # capital letter.
  string(REPLACE "." ";" words ${key})
  set(name "")
  foreach(word IN LISTS words)
    if(name STREQUAL "")
      set(name ${word})
    else()
      string(SUBSTRING ${word} 0 1 first)
      string(SUBSTRING ${word} 1 -1 rest)
      string(TOUPPER ${first} first)
      string(APPEND name ${first}${rest})
    endif()
  endforeach()
  set(parameters "")
  set(arguments "")
  set(letters "")
  if(NOT values STREQUAL "-")
    string(REPLACE "," ";" kinds "${values}")
    set(n 0)
    foreach(kind IN LISTS kinds)
      string(STRIP ${kind} kind)
      math(EXPR n "${n} + 1")
      if(NOT parameters STREQUAL "")
        string(APPEND parameters ", ")
        string(APPEND arguments ", ")
      endif()
      if(kind STREQUAL "text")
        string(APPEND parameters "std::string_view value${n}")
        string(APPEND arguments "TextValue::text(value${n})")
        string(APPEND letters "t")
      elseif(kind STREQUAL "count")
        string(APPEND parameters "std::int64_t value${n}")
        string(APPEND arguments "TextValue::count(value${n})")
        string(APPEND letters "c")
      else()
        message(FATAL_ERROR "${TABLE}: ${key}: a value is text or count, not ${kind}")
      endif()
    endforeach()
  endif()
  set(previousLetters "${letters}")
  string(APPEND header "std::string ${name}(${parameters});\n")
  string(APPEND functions "std::string ${name}(${parameters}) {\n  return localized(\"${key}\", {${arguments}});\n}\n")
  # A menu item's text marks its mnemonic ("&" before a letter): it has a
  # second function that keeps the mark, for the menus.
  if(english MATCHES "(^|[^&])&[^&]")
    string(APPEND menuHeader "std::string ${name}(${parameters});\n")
    string(APPEND menuFunctions "std::string ${name}(${parameters}) {\n  return localizedMenu(\"${key}\", {${arguments}});\n}\n")
  endif()
  string(APPEND table "    {\"${key}\", \"${letters}\", R\"tsy(${english})tsy\"},\n")
endforeach()
string(APPEND header "
// The texts of menu items with their mnemonic's mark.
namespace menu {

${menuHeader}
}  // namespace menu
}  // namespace texts
}  // namespace tessaly::app
")
set(source "// Made from Tessaly/resources/texts/keys.table at build time: edit the table.
#include \"models/bridge/text_keys.h\"

#include \"models/bridge/texts.h\"

namespace tessaly::app {
namespace {

constexpr TextKey KEYS[] = {
${table}};

}  // namespace

std::span<const TextKey> allTextKeys() { return KEYS; }

namespace texts {

${functions}
namespace menu {

${menuFunctions}
}  // namespace menu
}  // namespace texts
}  // namespace tessaly::app
")
file(MAKE_DIRECTORY ${OUT}/models/bridge)
# Written only when changed, so that nothing rebuilds for nothing.
foreach(part header source)
  if(part STREQUAL "header")
    set(path ${OUT}/models/bridge/text_keys.h)
  else()
    set(path ${OUT}/models/bridge/text_keys.cpp)
  endif()
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL "${${part}}")
    file(WRITE ${path} "${${part}}")
  endif()
endforeach()
