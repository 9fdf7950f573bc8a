# Writes documents from templates with the passages of en.md and ja.md put in (see en.md for how a
# passage is written). The passage sources come first on the command line, the templates after:
#
#   awk -v format=FORMAT -f render.awk en.md ja.md TEMPLATE...
#
# A template line that holds nothing but @LANGUAGE:NAME@ becomes the passage's paragraphs and
# lists; @LANGUAGE:NAME@ within a line becomes the passage's text where it is one paragraph, and
# @LANGUAGE:NAME|capitalised@ the same with its first letter a capital. FORMAT is
#   roff  a manual page: .PP paragraphs, .IP lists, `code` and **bold** in bold, "quotes" typeset;
#         Japanese may break after 、 and 。 and around brackets, where groff breaks it nowhere else
#   xml   AppStream: <p> and <ul>; @en,ja:NAME@ gives each paragraph and item in English, followed
#         by its Japanese translation marked xml:lang="ja"
#   deb   the Debian package's description: paragraphs filled to 72 columns, a blank line between
#   md    the passage as its source holds it, as README.md is to hold it
#   names no template: one line "LANGUAGE NAME WHERE" for each passage
# Anything wrong (an unknown passage, a paragraph over two lines, a list where the format has
# none, translations that do not match paragraph for paragraph) is said on standard error, and
# the exit status is 1.

function fail(message) {
  printf "%s:%d: %s\n", FILENAME, FNR, message > "/dev/stderr"
  failed = 1
  exit 1
}

function trim_blank_lines(text) {
  sub(/^\n+/, "", text)
  sub(/\n+$/, "", text)
  return text
}

function end_passage() {
  if (current != "") passages[current] = trim_blank_lines(passages[current])
  current = ""
}

# A passage's lines as blocks: kinds[i] is "p" (a paragraph), "li" (a list item) or "li2" (an item
# within the item before), texts[i] its text. Returns the number of blocks.
function blocks(language, name, kinds, texts,    key, count, lines, n, i, line, previous) {
  key = language SUBSEP name
  if (!(key in passages)) fail("no passage " name " in " language ".md")
  n = split(passages[key], lines, "\n")
  count = 0
  previous = ""
  for (i = 1; i <= n; i++) {
    line = lines[i]
    if (line ~ /^[ \t]*$/) {
      previous = ""
      continue
    }
    if (line ~ /^- /) {
      kinds[++count] = "li"
      texts[count] = substr(line, 3)
    } else if (line ~ /^  - /) {
      if (previous != "li" && previous != "li2") fail(language ".md " name ": an inner item outside a list")
      kinds[++count] = "li2"
      texts[count] = substr(line, 5)
    } else {
      if (previous != "") fail(language ".md " name ": a paragraph runs on from the line before; write each on one line, a blank line between")
      kinds[++count] = "p"
      texts[count] = line
    }
    previous = kinds[count]
  }
  return count
}

function plain(text) {
  gsub(/\*\*/, "", text)
  gsub(/`/, "", text)
  return text
}

function xml_text(text) {
  text = plain(text)
  gsub(/&/, "\\&amp;", text)
  gsub(/</, "\\&lt;", text)
  gsub(/>/, "\\&gt;", text)
  return text
}

# Text within a line of a manual page: code and bold in bold, "quotes" as typeset quotes.
function roff_text(text,    parts, n, i, part, out) {
  n = split(text, parts, "`")
  if (n % 2 == 0) fail("an unclosed ` in: " text)
  out = ""
  for (i = 1; i <= n; i++) {
    part = parts[i]
    gsub(/\\/, "\\e", part)
    if (i % 2 == 0) {
      gsub(/-/, "\\-", part)
      out = out "\\fB" part "\\fR"
      continue
    }
    if (gsub(/\*\*/, "&", part) % 2) fail("** that does not close before a ` or the line's end in: " text)
    while (match(part, /\*\*[^*]+\*\*/))
      part = substr(part, 1, RSTART - 1) "\\fB" substr(part, RSTART + 2, RLENGTH - 4) "\\fR" substr(part, RSTART + RLENGTH)
    while (match(part, /"[^"]*"/))
      part = substr(part, 1, RSTART - 1) "\\(lq" substr(part, RSTART + 1, RLENGTH - 2) "\\(rq" substr(part, RSTART + RLENGTH)
    out = out part
  }
  return out
}

# A block's text as the input lines of a manual page: one sentence a line, English sentences
# ending in the line's end, Japanese ones joined to the next without a space (\c).
function roff_lines(text, language,    out, cut) {
  text = roff_text(text)
  out = ""
  if (language == "ja") {
    while (cut = index(text, "。")) {
      cut += length("。")
      if (substr(text, cut, 3) == "\\fR") cut += 3
      if (cut > length(text)) break
      out = out substr(text, 1, cut - 1) "\\c\n"
      text = substr(text, cut)
      sub(/^ +/, "", text)
    }
  } else {
    while (match(text, /[.!?]\)?(\\fR)? [A-Z(\\]/)) {
      out = out substr(text, 1, RSTART + RLENGTH - 3) "\n"
      text = substr(text, RSTART + RLENGTH - 1)
    }
  }
  return protect_lines(out text)
}

# A line that starts with . or ' would be a request: \& before it keeps it text.
function protect_lines(text,    lines, n, i, out) {
  n = split(text, lines, "\n")
  out = ""
  for (i = 1; i <= n; i++) {
    if (lines[i] ~ /^[.']/) lines[i] = "\\&" lines[i]
    out = out (i > 1 ? "\n" : "") lines[i]
  }
  return out
}

function fill(text, width,    words, n, i, line, out) {
  n = split(text, words, " ")
  out = line = ""
  for (i = 1; i <= n; i++) {
    if (line != "" && length(line) + 1 + length(words[i]) > width) {
      out = out line "\n"
      line = ""
    }
    line = line (line == "" ? "" : " ") words[i]
  }
  return out line
}

# groff breaks a line at spaces only, and Japanese has none: before the first passage of a language
# in a page, it is told which characters a line may end or start with (.cflags), for the wide
# characters of that language's passages (512: a line may break before and after it). Closing marks,
# small kana and the prolonged sound mark start no line (128), opening brackets end none (2).
function roff_line_breaks(language,    key, text, i, n, c, seen, free, after, before) {
  if (language in broken) return
  broken[language] = 1
  for (key in passages) {
    if (substr(key, 1, length(language) + 1) != language SUBSEP) continue
    text = passages[key]
    n = length(text)
    for (i = 1; i <= n; i++) {
      c = substr(text, i, 1)
      if (!(c in byte) || byte[c] < 224) continue
      c = substr(text, i, 3)
      i += 2
      if (byte[substr(c, 1, 1)] < 227 || byte[substr(c, 1, 1)] > 239 || c in seen) continue
      seen[c] = 1
      if (index(no_line_start, c)) after = after c
      else if (index(no_line_end, c)) before = before c
      else free = free c
    }
  }
  if (free != "") print ".cflags 512 " free
  if (after != "") print ".cflags 128 " after
  # 256, no break after, lets groff 1.22 break after an opening bracket all the same; 2 does not.
  if (before != "") print ".cflags 2 " before
}

function render_roff(language, name,    kinds, texts, n, i, depth) {
  roff_line_breaks(language)
  n = blocks(language, name, kinds, texts)
  depth = 0
  for (i = 1; i <= n; i++) {
    if (kinds[i] != "li2" && depth == 2) {
      print ".RE"
      depth = 1
    }
    if (kinds[i] == "p") {
      print ".PP"
      depth = 0
    } else if (kinds[i] == "li") {
      print ".IP \\(bu 2"
      depth = 1
    } else {
      if (depth == 1) print ".RS"
      print ".IP \\(en 2"
      depth = 2
    }
    print roff_lines(texts[i], language)
  }
  if (depth == 2) print ".RE"
}

function render_xml(languages, name, indent,    names, count, l, n, i, kinds, texts, n2, kinds2, texts2, translations, tag, in_list) {
  count = split(languages, names, ",")
  n = blocks(names[1], name, kinds, texts)
  for (l = 2; l <= count; l++) {
    delete kinds2
    delete texts2
    n2 = blocks(names[l], name, kinds2, texts2)
    for (i = 1; i <= (n > n2 ? n : n2); i++)
      if (kinds[i] != kinds2[i])
        fail(names[l] ".md " name ": its paragraphs and items do not match those of " names[1] ".md one for one")
    for (i = 1; i <= n; i++) translations[l, i] = texts2[i]
  }
  in_list = 0
  for (i = 1; i <= n; i++) {
    if (kinds[i] == "li2") fail(name ": AppStream has no lists within lists")
    if (kinds[i] == "li" && !in_list) print indent "<ul>"
    if (kinds[i] == "p" && in_list) print indent "</ul>"
    in_list = kinds[i] == "li"
    tag = in_list ? "li" : "p"
    print indent (in_list ? "  " : "") "<" tag ">" xml_text(texts[i]) "</" tag ">"
    for (l = 2; l <= count; l++)
      print indent (in_list ? "  " : "") "<" tag " xml:lang=\"" names[l] "\">" xml_text(translations[l, i]) "</" tag ">"
  }
  if (in_list) print indent "</ul>"
}

function render_deb(language, name,    kinds, texts, n, i) {
  n = blocks(language, name, kinds, texts)
  for (i = 1; i <= n; i++) {
    if (kinds[i] != "p") fail(name ": the package's description has no lists")
    if (deb_paragraphs++) print ""
    print fill(plain(texts[i]), 72)
  }
}

function render_block(languages, name, indent) {
  if (format == "xml") render_xml(languages, name, indent)
  else if (languages ~ /,/) fail("only AppStream takes passages in several languages: @" languages ":" name "@")
  else if (format == "roff") render_roff(languages, name)
  else if (format == "deb") render_deb(languages, name)
  else print passages[languages, name]
}

function render_inline(language, name, modifier,    kinds, texts, text) {
  if (blocks(language, name, kinds, texts) != 1 || kinds[1] != "p")
    fail(language ".md " name " is more than one paragraph; put it on a line of its own")
  text = texts[1]
  if (format == "roff") text = roff_text(text)
  else if (format == "xml") text = xml_text(text)
  else if (format == "deb") text = plain(text)
  if (modifier == "capitalised") text = toupper(substr(text, 1, 1)) substr(text, 2)
  else if (modifier != "") fail("no such modifier: " modifier)
  return text
}

BEGIN {
  # Characters are read as bytes (LC_ALL=C): a byte of 224 or more starts a three-byte character,
  # those from 227 on are Japanese (CJK marks, kana, ideographs; 239, full-width forms).
  for (i = 128; i < 256; i++) byte[sprintf("%c", i)] = i
  no_line_start = "、。，．）」』】〕・：；！？ーぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々"
  no_line_end = "（「『【〔"
  if (format !~ /^(roff|xml|deb|md|names)$/) {
    print "render.awk: format must be roff, xml, deb, md or names" > "/dev/stderr"
    failed = 1
    exit 2
  }
}

FILENAME ~ /\.md$/ {
  if (FNR == 1) {
    end_passage()
    language = FILENAME
    sub(/^.*\//, "", language)
    sub(/\.md$/, "", language)
  }
  if (/^## /) {
    end_passage()
    name = substr($0, 4)
    where = ""
    if (index(name, ":")) {
      where = substr(name, index(name, ":") + 1)
      sub(/^ +/, "", where)
      name = substr(name, 1, index(name, ":") - 1)
    }
    if ((language SUBSEP name) in passages) fail("a second passage " name)
    current = language SUBSEP name
    passages[current] = ""
    places[current] = where
    order[++passage_count] = current
  } else if (current != "") {
    passages[current] = passages[current] $0 "\n"
  }
  next
}

{
  end_passage()
  if (match($0, /^[ \t]*@[a-z,]+:[a-z-]+@[ \t]*$/)) {
    indent = $0
    sub(/@.*/, "", indent)
    placeholder = $0
    gsub(/^[ \t]*@|@[ \t]*$/, "", placeholder)
    render_block(substr(placeholder, 1, index(placeholder, ":") - 1),
                 substr(placeholder, index(placeholder, ":") + 1), indent)
    next
  }
  line = $0
  out = ""
  while (match(line, /@[a-z]+:[a-z-]+(\|[a-z]+)?@/)) {
    placeholder = substr(line, RSTART + 1, RLENGTH - 2)
    out = out substr(line, 1, RSTART - 1)
    line = substr(line, RSTART + RLENGTH)
    modifier = ""
    if (index(placeholder, "|")) {
      modifier = substr(placeholder, index(placeholder, "|") + 1)
      placeholder = substr(placeholder, 1, index(placeholder, "|") - 1)
    }
    out = out render_inline(substr(placeholder, 1, index(placeholder, ":") - 1),
                            substr(placeholder, index(placeholder, ":") + 1), modifier)
  }
  print out line
}

END {
  if (failed) exit
  end_passage()
  if (format == "names")
    for (i = 1; i <= passage_count; i++) {
      split(order[i], key, SUBSEP)
      print key[1], key[2], places[order[i]]
    }
}
