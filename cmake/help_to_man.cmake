# Renders a program's --help text as a man page (section 1):
#   cmake -DPROGRAM=path -DNAME=maxrnn-plan -DVERSION=1.1.0 -DOUT=file.1 -P help_to_man.cmake
# The first paragraph of the help is the description, a "Usage:" line the synopsis,
# and the rest stays as the program prints it, in a block that keeps its lines.
# help2man would want a --version of a set form; the help texts are the programs'
# own, so the page says what --help says.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status
                ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exited ${status}: ${error}")
endif()

# roff: a backslash is written \e, a line starting with . or ' is escaped.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX REPLACE "\n+$" "" help "${help}")

set(usage "")
if(help MATCHES "(^|\n)Usage: ([^\n]*)")
  set(usage "${CMAKE_MATCH_2}")
endif()
# The description: the help's lines before "Usage:" (the companion programs), or
# its first paragraph after it (maxrnn).
string(FIND "${help}" "Usage:" at)
set(body "${help}")
if(at GREATER 0)
  string(SUBSTRING "${help}" 0 ${at} summary)
  string(SUBSTRING "${help}" ${at} -1 body)
else()
  string(REGEX MATCH "\n\n([^\n]+(\n[^\n]+)*)" summary "${help}")
  set(summary "${CMAKE_MATCH_1}")
endif()
string(REGEX REPLACE "[\n ]+" " " summary "${summary}")
string(STRIP "${summary}" summary)
string(REGEX REPLACE "^(.[^.]*\\.).*" "\\1" brief "${summary}")
string(REGEX REPLACE "\\.$" "" brief "${brief}")
string(TOLOWER "${NAME}" lower)
string(TOUPPER "${NAME}" upper)

file(WRITE ${OUT} ".TH ${upper} 1 \"\" \"maxrnn ${VERSION}\" \"User Commands\"
.SH NAME
${lower} \\- ${brief}
.SH SYNOPSIS
.nf
${usage}
.fi
.SH DESCRIPTION
${summary}
.SH OPTIONS
.nf
${body}
.fi
.SH SEE ALSO
The README of maxrnn (installed in share/doc/maxrnn) describes the files, the
methods and the companion programs.
")
