# Fails when a widget-free folder includes a QtWidgets header or reaches up into view/ or window/,
# or when view/ reaches up into window/. Run as: cmake -DSRC=<src> -DWIDGETS=<QtWidgets dir> -P
cmake_minimum_required(VERSION 3.25)
if(NOT SRC OR NOT WIDGETS)
  message(FATAL_ERROR "SRC and WIDGETS must be given")
endif()

# Every public QtWidgets header, by its include name ("QWidget", "qwidget.h", "QtWidgets").
file(GLOB widget_headers RELATIVE ${WIDGETS} ${WIDGETS}/*)
list(APPEND widget_headers QtWidgets)

set(widget_free core import operations project output assistant ml)
set(failures "")

function(check_folder folder forbidden_regex with_widgets)
  file(GLOB_RECURSE files ${SRC}/${folder}/*.h ${SRC}/${folder}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" inc "${line}")
      string(REGEX REPLACE "^QtWidgets/" "" bare "${inc}")
      if(with_widgets AND (bare IN_LIST widget_headers))
        list(APPEND failures "${f}: includes the widget header <${inc}>")
      endif()
      if(inc MATCHES "${forbidden_regex}")
        list(APPEND failures "${f}: reaches up into \"${inc}\"")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

foreach(folder ${widget_free})
  check_folder(${folder} "^(view|window)/" TRUE)
endforeach()
check_folder(view "^window/" FALSE)

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Layer rule broken:\n${text}")
endif()
message(STATUS "Layer rule kept: widget-free folders include no widget header; view does not reach into window.")
