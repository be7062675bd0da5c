# Runs the Linux build's dravik-patch on every case of the Windows tool's comparison, in a fresh folder, and
# writes what it produced: for each case NAME the standard output (NAME.out), standard error (NAME.err), any output
# file (a name ending in .file) and the exit status, listed in cases.txt as
#   case <TAB> NAME <TAB> STATUS <TAB> ARGUMENT <TAB> ...
# and each image with the make-fullflash arguments that made it as
#   image <TAB> NAME <TAB> ARGUMENT <TAB> ...
# Every program runs in the folder with relative names, so that messages do not depend on where the folder is.
#
#   cmake -DNATIVE_PATCH=... -DNATIVE_MAKE_FULLFLASH=... -DWORK=... -P cli_cases.cmake
foreach(variable NATIVE_PATCH NATIVE_MAKE_FULLFLASH WORK)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "cli_cases.cmake: ${variable} is not set")
  endif()
endforeach()
foreach(program ${NATIVE_PATCH} ${NATIVE_MAKE_FULLFLASH})
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "cli_cases.cmake: ${program} does not exist (build the Linux tools first)")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(manifest "")
string(ASCII 9 TAB)

function(join_tab out)
  string(REPLACE ";" "${TAB}" joined "${ARGN}")
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

macro(image name)
  execute_process(COMMAND ${NATIVE_MAKE_FULLFLASH} ${name} ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "make-fullflash ${name} ${ARGN} failed: ${made}")
  endif()
  join_tab(arguments ${ARGN})
  string(APPEND manifest "image${TAB}${name}${TAB}${arguments}\n")
endmacro()

macro(case name)
  execute_process(COMMAND ${NATIVE_PATCH} ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                  OUTPUT_FILE ${WORK}/${name}.out ERROR_FILE ${WORK}/${name}.err)
  join_tab(arguments ${ARGN})
  string(APPEND manifest "case${TAB}${name}${TAB}${status}${TAB}${arguments}\n")
endmacro()

# Images: a known model with each pattern, no model, too short, empty, random and firmware-like fills, a model
# in a later block, pattern D back to back, and a name with Cyrillic letters and the euro sign.
image(c55.bin --size 4M --model C55 --version 38 --plant D@0x300 --plant B@0x1234 --plant C@0x200000 --plant A@0x3FFF00)
image(unknown.bin --size 9M --fill firmware --seed 3 --plant D@0x10 --plant C@0x8FFFFA)
image(short.bin --size 100K)
image(random.bin --size 16M --fill random --seed 7)
image(s45.bin --size 8M --fill ff --model S45 --version 12 --block 3 --plant B@0x700000)
image(repeat.bin --size 4M --repeat D --model C55 --version 38)
image(early.bin --size 600K --model ME45 --version 5 --plant A@0)
file(WRITE ${WORK}/empty.bin "")
file(COPY_FILE ${WORK}/c55.bin "${WORK}/Прошивка €.bin")

# The listing, to standard output and to a file.
case(c55 c55.bin)
case(c55-to-file -o c55-listing.file c55.bin)
case(unknown unknown.bin)
case(short short.bin)
case(empty empty.bin)
case(random random.bin)
case(s45 s45.bin)
case(repeat repeat.bin)
case(early early.bin)
case(cyrillic-euro "Прошивка €.bin")
case(cyrillic-euro-to-file -o "Патч €.file" "Прошивка €.bin")
case(after-double-dash -- c55.bin)
# Failures: a missing image, an output that cannot be made, the image as its own output, the command line.
case(missing missing.bin)
case(output-in-missing-folder -o no-such-folder/x.vkp c55.bin)
case(output-is-a-folder -o . c55.bin)
case(output-is-the-image -o c55.bin c55.bin)
case(no-arguments)
case(unknown-option --frobnicate c55.bin)
case(two-images c55.bin unknown.bin)
case(output-without-name c55.bin -o)
case(help --help)
case(version --version)
# The patch commands on the listing: show, check, apply (with its undo patch), diff, revert.
execute_process(COMMAND ${NATIVE_PATCH} -o c55.vkp c55.bin WORKING_DIRECTORY ${WORK})
case(show show c55.vkp)
case(check check c55.vkp c55.bin)
case(apply apply c55.vkp c55.bin -o c55-applied.file --repair c55-repair.file)
case(check-applied check c55.vkp c55-applied.file)
case(diff diff c55.bin c55-applied.file)
case(diff-to-file diff c55.bin c55-applied.file -o c55-diff.file)
case(revert revert c55.vkp c55-applied.file -o c55-reverted.file)
case(apply-conflict apply c55.vkp unknown.bin -o conflict.file)
case(show-missing show missing.vkp)
# What the patch commands say: English with the cause, the hint after a conflict, a patch without records, a file
# named twice, survey --for-image's count and its unreadable named file.
file(WRITE ${WORK}/no-records.vkp "; an entry-point list\r\n")
case(check-missing check missing.vkp c55.bin)
case(check-conflict check c55.vkp unknown.bin)
case(show-no-records show no-records.vkp)
case(bundle-twice bundle c55.bin c55.vkp ./c55.vkp -o c55-bundle.file)
case(survey-for-image survey --for-image c55.bin c55.vkp missing.vkp)
# Each command's usage, by both routes, and the overview.
case(help-port port --help)
case(help-bundle help bundle)
case(help-unknown help frobnicate)
# port --into: the listing, which fits the image as it is, a template (refused) and a patch for no firmware, whose
# record is ported without FROM or not at all; the folder's files are compared too.
file(WRITE ${WORK}/into-template.vkp ";C55v38\r\n;Template\r\n000100: NN 00\r\n")
file(WRITE ${WORK}/into-other.vkp "000000: 1234 5678\r\n")
case(port-into port --into into-dir c55.vkp into-template.vkp into-other.vkp c55.bin --from c55.bin)
# find: patterns with blanks, masks and a corrector, the CPU column, a limit, a pattern that matches nothing,
# wrong patterns (a * that a C runtime might expand to file names must reach the tool as it stands), no pattern.
case(find find --cpu c55.bin "DC 4D 48 5A ?? 03" "0D08[0100....]C1,2?06 -0x2" "?? 4D 48 4A 3D 0A +100")
case(find-limit-nothing find --limit 1 c55.bin 00 "12 34 56 78 9A")
case(find-wrong-patterns find c55.bin "DA G4" "*" "?? ??")
case(find-no-pattern find c55.bin)

file(WRITE ${WORK}/cases.txt "${manifest}")
