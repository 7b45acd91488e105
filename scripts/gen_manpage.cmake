# Writes the manual page ovik.1 from the program's own list of switches
# (`ovik --help`), so the page names exactly the switches the program takes,
# and its copy compressed for the install (gzip -9n: no name, no time stamp).
#
#   cmake -DPROGRAM=<ovik> -DVERSION=<x.y.z> -DDATE=<YYYY-MM-DD> -DOUT=<ovik.1>
#         -P scripts/gen_manpage.cmake
#
# The list is Chinese like the program: a line "用法: …", a line of what a
# start without switches does, then headings ending in a colon, each followed
# by indented lines "  --name [values] what it does". The values are the
# words in <…> and […] right after the name.
foreach(_v PROGRAM VERSION DATE OUT)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "gen_manpage: ${_v} not given")
  endif()
endforeach()

# The run gets a home of its own: asking for the list must leave nothing in
# the builder's.
get_filename_component(_outdir "${OUT}" DIRECTORY)
set(_home "${_outdir}/manpage-home")
file(REMOVE_RECURSE "${_home}")
file(MAKE_DIRECTORY "${_home}/run")
file(CHMOD "${_home}/run" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${_home} XDG_CONFIG_HOME=${_home}/config
          XDG_DATA_HOME=${_home}/data XDG_CACHE_HOME=${_home}/cache XDG_RUNTIME_DIR=${_home}/run
          QT_QPA_PLATFORM=offscreen "${PROGRAM}" --help
  OUTPUT_VARIABLE _help
  ERROR_VARIABLE _err
  RESULT_VARIABLE _status)
file(REMOVE_RECURSE "${_home}")
# --help answers 2 (the list was printed instead of running anything).
if(NOT _status EQUAL 2 OR NOT _help MATCHES "^用法: ovik")
  message(FATAL_ERROR "gen_manpage: ${PROGRAM} --help gave status ${_status}:\n${_help}${_err}")
endif()

# Text for roff: backslashes doubled, dashes as minus signs, a place to
# break after each Chinese comma (troff breaks lines at spaces only, and a
# Chinese sentence has none: a list like "fn、rec、…" longer than the line
# would stick out past it), and no line starting with a dot or an apostrophe
# (those start requests).
function(_roff out text)
  string(REPLACE "@OVIK_SEMICOLON@" ";" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "，" "，\\:" text "${text}")
  string(REPLACE "、" "、\\:" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A semicolon in the text would split a CMake list: it travels as a token
# until _roff puts it back.
string(REPLACE ";" "@OVIK_SEMICOLON@" _lines "${_help}")
string(REPLACE "\n" ";" _lines "${_lines}")
set(_body "")
set(_plain "")
set(_line_no 0)
foreach(_line IN LISTS _lines)
  math(EXPR _line_no "${_line_no} + 1")
  if(_line_no EQUAL 1 OR _line STREQUAL "")
    continue()
  endif()
  # The second line: what a start without switches does, then the heading of
  # the developer switches.
  if(_line_no EQUAL 2)
    # (A regular expression works on bytes here, so the stop is found as a
    # string.)
    string(FIND "${_line}" "。" _stop)
    if(_stop GREATER 0 AND _line MATCHES "[:：]$")
      math(EXPR _after "${_stop} + 3")
      string(SUBSTRING "${_line}" 0 ${_after} _first)
      string(SUBSTRING "${_line}" ${_after} -1 _second)
      string(REGEX REPLACE "[:：]$" "" _second "${_second}")
      _roff(_plain "${_first}")
      _roff(_head "${_second}")
      string(APPEND _body ".SS \"${_head}\"\n")
      continue()
    endif()
  endif()
  if(_line MATCHES "^  (--[a-z0-9-]+)(.*)$")
    set(_name "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" _rest)
    # The values: bracketed words after the name, brackets nested or not.
    set(_values "")
    while(_rest MATCHES "^([<[])")
      set(_depth 0)
      string(LENGTH "${_rest}" _len)
      set(_end 0)
      foreach(_i RANGE 0 ${_len})
        string(SUBSTRING "${_rest}" ${_i} 1 _c)
        if(_c STREQUAL "<" OR _c STREQUAL "[")
          math(EXPR _depth "${_depth} + 1")
        elseif(_c STREQUAL ">" OR _c STREQUAL "]")
          math(EXPR _depth "${_depth} - 1")
          if(_depth EQUAL 0)
            math(EXPR _end "${_i} + 1")
            break()
          endif()
        endif()
      endforeach()
      if(_end EQUAL 0)
        break()
      endif()
      string(SUBSTRING "${_rest}" 0 ${_end} _word)
      string(SUBSTRING "${_rest}" ${_end} -1 _rest)
      string(STRIP "${_rest}" _rest)
      string(APPEND _values " ${_word}")
    endwhile()
    _roff(_name_r "${_name}")
    _roff(_values_r "${_values}")
    _roff(_what_r "${_rest}")
    if(_values STREQUAL "")
      string(APPEND _body ".TP\n.B ${_name_r}\n${_what_r}\n")
    else()
      string(APPEND _body ".TP\n.BI \"${_name_r}\" \"${_values_r}\"\n${_what_r}\n")
    endif()
  elseif(_line MATCHES "^(.+)[:：]$")
    _roff(_head "${CMAKE_MATCH_1}")
    string(APPEND _body ".SS \"${_head}\"\n")
  else()
    message(FATAL_ERROR "gen_manpage: a line of --help not understood: ${_line}")
  endif()
endforeach()
if(_plain STREQUAL "" OR NOT _body MATCHES "\\.TP")
  message(FATAL_ERROR "gen_manpage: --help is not laid out as expected:\n${_help}")
endif()

set(_page ".\\\" Made by scripts/gen_manpage.cmake from `ovik --help`.
.TH OVIK 1 \"${DATE}\" \"Ovik ${VERSION}\" \"Ovik\"
.\\\" Chinese text has no spaces to stretch: lines are set flush left, and
.\\\" long sentences break at their commas (\\: after each one).
.ad l
.nh
.SH 名称
ovik \\- 键盘逐键 RGB 灯光控制
.SH 用法
.B ovik
.RI [ ovik://check\\-update ]
.br
.B ovik
.I 开关
.RI [ 参数 ...]
.SH 说明
Ovik 通过键盘自己的 USB HID 协议接管它的逐键 RGB 灯光，
播放灯效，在托盘菜单里显示无线键盘和鼠标的电量，
停下时把每块键盘交还给它自带的灯光。
.PP
${_plain}
已经有一份在运行时，
再启动一次会让它打开灯效窗口；带上
.B ovik://check\\-update
则让它检查更新。
.SH 开关
${_body}.SH 文件
.TP
.I /usr/share/ovik/res/
键位图、GIF 动图等随程序安装的资源。
.TP
.I ~/.local/share/Ovik/
用户的预设、灯光秀和校准。
.TP
.I /usr/lib/udev/rules.d/70\\-ovik\\-hidraw.rules
让本机座位上的用户打开受支持设备的 hidraw 节点、
键盘的事件节点和
.IR /dev/uinput 。
")
file(WRITE "${OUT}" "${_page}")
execute_process(COMMAND gzip -9n -c "${OUT}" OUTPUT_FILE "${OUT}.gz" RESULT_VARIABLE _gz)
if(NOT _gz EQUAL 0)
  message(FATAL_ERROR "gen_manpage: gzip failed")
endif()
