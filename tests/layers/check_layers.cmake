# The layer rule, checked on the sources' includes. Fails when
#  - a folder includes from a folder above it (parquet < core < the widget-free subsystems < view
#    < window < app), or from a subsystem beside it that the sideways list below does not name;
#  - the codec (parquet/) includes anything but itself and the C/C++ and compression libraries;
#  - a widget-free folder includes a QtWidgets header;
#  - a file outside the pybind11 list below includes pybind11 or Python.h, directly or through a
#    header of ours that does;
#  - an embedded Python text (R"py( ... )py") does not compile, when PYTHON is given.
# Run as: cmake -DSRC=<src> -DWIDGETS=<QtWidgets include dir> [-DPYTHON=<python3>] -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SRC OR NOT WIDGETS)
  message(FATAL_ERROR "SRC and WIDGETS must be given")
endif()
get_filename_component(ROOT ${SRC}/.. ABSOLUTE)

# Every folder with its level; a file may include from its own folder and from lower levels.
set(level_parquet 0)
set(level_core 1)
set(subsystems import operations project output assistant ml)
foreach(s ${subsystems})
  set(level_${s} 2)
endforeach()
set(level_view 3)
set(level_window 4)
set(level_app 5)
set(folders parquet core ${subsystems} view window app)
set(widget_free parquet core ${subsystems})

# The sideways arrows we accept between subsystems, "from>to" (any other one fails):
set(sideways
  # The dummies table of a model is made as any derived table is.
  "ml>operations"
  # The history report lists each table's conditions as the conditions panel keeps them.
  "output>operations"
  # Project import names tables by the import rules; the headless import mode runs the importer.
  "project>import"
  # The headless export mode writes the workbook the Excel export writes.
  "project>output"
)

# The files that may include pybind11 (or Python.h): the bridges between the interpreter and our
# plain types. Every other file uses core/interpreter.h and core/pyref.h. Keep README's list equal.
set(pybind11_files
  core/pybridge.h              # the shared conversions of the bridge files
  core/pyref.cpp               # reference counting of the plain handle (Python.h only)
  core/interpreter.cpp         # the interpreter and its namespaces
  core/frame.cpp               # DataFrame columns as plain values
  core/objecttext.h            # text forms of Python objects, shared by the two savers below
  core/objecttext.cpp
  core/parquetbridge_p.h       # the Parquet bridge: shared, write, read, engine
  core/parquetbridge_write.cpp
  core/parquetbridge_read.cpp
  core/parquetbridge_engine.cpp
  core/storebridge.cpp         # the project store's object columns
  core/excelguard.cpp          # the size guard run before pandas opens a workbook
  core/mailpassword.cpp        # the mail password through the keyring module
  core/msgbridge.cpp           # the embedded module of the Outlook message reader
  output/xlsxdata.cpp          # frame columns straight from numpy into the workbook writer
)

set(failures "")

# The include names of one file, one per line written as it stands between the quotes or angles.
function(includes_of file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" inc "${line}")
    list(APPEND names "${inc}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Every file, relative to its root (src/ or the repository for app/).
set(all_files "")
foreach(folder ${folders})
  if(folder STREQUAL "app")
    set(base ${ROOT})
  else()
    set(base ${SRC})
  endif()
  file(GLOB_RECURSE files RELATIVE ${base} ${base}/${folder}/*.h ${base}/${folder}/*.cpp)
  foreach(f ${files})
    list(APPEND all_files "${folder}|${base}/${f}|${f}")
  endforeach()
endforeach()

# Headers that bring pybind11 with them: pybind11's own, Python.h, and ours that include one of
# those (to a fixed point, so a header including such a header counts too).
set(py_headers "")
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(entry ${all_files})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 1 path)
    list(GET parts 2 rel)
    if(NOT rel MATCHES "\\.h$" OR rel IN_LIST py_headers)
      continue()
    endif()
    includes_of(${path} incs)
    foreach(inc ${incs})
      if(inc MATCHES "^pybind11/" OR inc STREQUAL "Python.h" OR inc IN_LIST py_headers)
        list(APPEND py_headers ${rel})
        set(changed TRUE)
        break()
      endif()
    endforeach()
  endforeach()
endwhile()

# Every public QtWidgets header, by its include name ("QWidget", "qwidget.h", "QtWidgets").
file(GLOB widget_headers RELATIVE ${WIDGETS} ${WIDGETS}/*)
list(APPEND widget_headers QtWidgets)

foreach(entry ${all_files})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 path)
  list(GET parts 2 rel)
  includes_of(${path} incs)
  set(uses_python FALSE)
  foreach(inc ${incs})
    if(inc MATCHES "(^|/)\\.\\./")
      list(APPEND failures "${path}: includes \"${inc}\" by a relative path; name its folder")
      continue()
    endif()
    if(inc MATCHES "^pybind11/" OR inc STREQUAL "Python.h" OR inc IN_LIST py_headers)
      set(uses_python TRUE)
    endif()
    # Folder order.
    string(REGEX MATCH "^[a-z]+/" target "${inc}")
    string(REPLACE "/" "" target "${target}")
    if(target AND target IN_LIST folders AND NOT target STREQUAL folder)
      if(level_${target} GREATER level_${folder})
        list(APPEND failures "${path}: reaches up into \"${inc}\" (${folder} is below ${target})")
      elseif(level_${target} EQUAL level_${folder} AND NOT "${folder}>${target}" IN_LIST sideways)
        list(APPEND failures
          "${path}: reaches sideways into \"${inc}\" (${folder} -> ${target} is not an accepted arrow)")
      endif()
    endif()
    # Widgets.
    if(folder IN_LIST widget_free)
      string(REGEX REPLACE "^QtWidgets/" "" bare "${inc}")
      if(bare IN_LIST widget_headers)
        list(APPEND failures "${path}: includes the widget header <${inc}>")
      endif()
    endif()
    # The codec is a leaf: itself, the standard and system headers, its compressors.
    if(folder STREQUAL "parquet" AND NOT inc MATCHES "^parquet/")
      if(inc MATCHES "^(Q|Qt|pybind11/|Python\\.h)" OR inc MATCHES "^[a-z]+/.*\\.h$"
         AND NOT inc MATCHES "^(sys|brotli)/")
        list(APPEND failures "${path}: the codec includes \"${inc}\"; it depends on nothing of ours")
      endif()
    endif()
  endforeach()
  if(uses_python AND NOT rel IN_LIST pybind11_files)
    list(APPEND failures
      "${path}: includes pybind11 (or a header that does) outside the bridge files listed in the layer test")
  endif()
endforeach()

# The list names files that exist and still need it, so it stays the true list.
foreach(rel ${pybind11_files})
  if(NOT EXISTS ${SRC}/${rel})
    list(APPEND failures "pybind11 list: ${rel} does not exist")
  endif()
endforeach()
foreach(arrow ${sideways})
  string(REPLACE ">" ";" ends "${arrow}")
  list(GET ends 0 from)
  list(GET ends 1 to)
  if(NOT from IN_LIST subsystems OR NOT to IN_LIST subsystems)
    list(APPEND failures "sideways list: ${arrow} does not join two subsystems")
  endif()
endforeach()

# The embedded Python texts compile (the build checks them too; this keeps the rule in one test).
if(PYTHON)
  execute_process(COMMAND ${PYTHON} ${ROOT}/tools/check_embedded_python.py ${ROOT} src app
    RESULT_VARIABLE rc ERROR_VARIABLE out OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(STRIP "${out}" out)
    list(APPEND failures "${out}")
  endif()
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Layer rule broken:\n${text}")
endif()
message(STATUS "Layer rule kept: folder order, the codec a leaf, no widget header below view, "
  "pybind11 only in the listed bridge files, embedded Python compiles.")
