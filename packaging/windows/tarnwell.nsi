; The Windows installer, made by scripts/package-windows.sh:
;   makensis -DVERSION=0.9 -DNUMERIC_VERSION=0.9.0.0 -DFILES=<folder of the
;            stripped programs and README.md> -DSOURCE=<source tree>
;            -DOUTFILE=<setup.exe> tarnwell.nsi
;
; A per-user install that asks for no administrator: the programs and the
; read-me in %LOCALAPPDATA%\Programs\Tarnwell, a Start-menu entry, "Open with
; Tarnwell" for .pbo files, the install folder on the user's PATH (so that a
; new console finds tarnwell-cli), and an entry in the list of installed
; programs. Everything is written under HKEY_CURRENT_USER, since a user
; without administrator rights may not write under HKEY_LOCAL_MACHINE.
; uninst.exe takes all of it away again, with the desktop shortcut that
; the program's Settings tab made to it; the settings key
; (HKEY_CURRENT_USER\SOFTWARE\Ferrow Tarnwell) is the user's own and stays.
; Both are silent with /S.

; The 64-bit stubs: the programs are 64-bit, and so is the Wine the tests
; run the installer under.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwell"
!define CLASSES "Software\Classes"
!define PROGID "Tarnwell.pbo"
!define ENVIRONMENT "Environment"

Name "Tarnwell"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tarnwell"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tarnwell ${VERSION}"

VIProductVersion "${NUMERIC_VERSION}"
VIAddVersionKey "ProductName" "Tarnwell"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Tarnwell ${VERSION} setup"
VIAddVersionKey "CompanyName" "Tarnwell developers"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 Tarnwell authors"

!define MUI_ICON "${SOURCE}/resources/pictures/tarnwell.ico"
!define MUI_UNICON "${SOURCE}/resources/pictures/tarnwell.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tarnwell.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Tells running programs (Explorer first) that the environment changed, so
; that consoles opened from then on see the new PATH.
!macro BROADCAST_ENVIRONMENT
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

; Tells the shell that file associations changed.
!macro NOTIFY_ASSOCIATIONS
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

; The user's PATH as written under HKEY_CURRENT_USER\Environment, read with
; ReadRegStr: that reads strings of at most ${NSIS_MAX_STRLEN} characters
; with the closing zero, and gives an empty string (with the error flag) for a
; longer one as for a missing one. So a PATH is changed only when it was read
; whole and the result fits as well; otherwise it is left exactly as it is.
!macro PATH_FUNCTIONS UN
  ; $R0: the PATH value's text; $R2: 1 when it can be rewritten safely, 0
  ; when it must be left alone (too long, or not a string).
  Function ${UN}ReadPath
    Push $0
    Push $1
    ClearErrors
    ReadRegStr $R0 HKCU "${ENVIRONMENT}" "Path"
    StrCpy $R2 1
    ${If} ${Errors}
      ; A number, or a value of another type or length; or no value at all.
      ${If} $R0 != ""
        StrCpy $R2 0
      ${Else}
        StrCpy $0 0
        ${Do}
          EnumRegValue $1 HKCU "${ENVIRONMENT}" $0
          ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
          ${If} $1 == "Path"
            StrCpy $R2 0
            ${ExitDo}
          ${EndIf}
          IntOp $0 $0 + 1
        ${Loop}
        StrCpy $R0 ""
      ${EndIf}
    ${EndIf}
    Pop $1
    Pop $0
  FunctionEnd

  ; $R9: the list $R0 (entries separated by ";") without its first entry
  ; that names the folder $R1 (letter case, a closing "\" and environment
  ; variables aside); $R8: 1 when an entry was taken out, else 0. Every other
  ; entry, empty ones too, keeps its place and its text.
  Function ${UN}PathWithout
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    StrCpy $R9 ""
    StrCpy $R8 0
    StrLen $3 $R0
    StrCpy $0 0  ; index in $R0
    StrCpy $1 "" ; the entry being read
    StrCpy $4 0  ; entries kept so far
    ${Do}
      StrCpy $6 1 ; 1 when the entry ends with the text
      ${If} $0 < $3
        StrCpy $2 $R0 1 $0
        IntOp $0 $0 + 1
        ${If} $2 != ";"
          StrCpy $1 "$1$2"
          ${Continue}
        ${EndIf}
        StrCpy $6 0
      ${EndIf}
      ; An entry is complete: compare it without a closing "\", as it
      ; stands and with its variables expanded.
      StrCpy $2 0
      StrCpy $5 $1
      StrLen $7 $5
      ${If} $7 > 1
        StrCpy $7 $5 1 -1
        ${IfThen} $7 == "\" ${|} StrCpy $5 $5 -1 ${|}
      ${EndIf}
      ${If} $5 != ""
        ${If} $5 == $R1
          StrCpy $2 1
        ${Else}
          ExpandEnvStrings $5 $5
          ${IfThen} $5 == $R1 ${|} StrCpy $2 1 ${|}
        ${EndIf}
      ${EndIf}
      ${If} $R8 == 0
      ${AndIf} $2 == 1
        StrCpy $R8 1
      ${Else}
        ${If} $4 > 0
          StrCpy $R9 "$R9;$1"
        ${Else}
          StrCpy $R9 $1
        ${EndIf}
        IntOp $4 $4 + 1
      ${EndIf}
      StrCpy $1 ""
      ${IfThen} $6 == 1 ${|} ${ExitDo} ${|}
    ${Loop}
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro PATH_FUNCTIONS ""
!insertmacro PATH_FUNCTIONS "un."

; Adds the install folder at the end of the user's PATH unless it is there
; already, and keeps the entry it added in the uninstall key, so that the
; uninstaller takes out that one and no other.
Function AddToPath
  ; A folder whose name holds ";" would be two entries.
  StrLen $1 $INSTDIR
  StrCpy $0 0
  ${DoWhile} $0 < $1
    StrCpy $2 $INSTDIR 1 $0
    ${If} $2 == ";"
      DetailPrint "The install folder's name holds a semicolon: PATH left as it is."
      Return
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  Call ReadPath
  ${If} $R2 == 0
    DetailPrint "PATH is too long to change safely or not a text: add $INSTDIR to it yourself."
    Return
  ${EndIf}
  StrCpy $R1 $INSTDIR
  Call PathWithout
  ${If} $R8 == 1
    DetailPrint "$INSTDIR is on PATH already."
    Return
  ${EndIf}
  ${If} $R0 == ""
    StrCpy $0 $INSTDIR
  ${Else}
    ; After a closing ";" (an empty last entry) the folder comes before
    ; it, so that taking the folder out gives the same text back.
    StrCpy $2 $R0 1 -1
    ${If} $2 == ";"
      StrCpy $0 "$R0$INSTDIR;"
    ${Else}
      StrCpy $0 "$R0;$INSTDIR"
    ${EndIf}
  ${EndIf}
  ; Both lengths without the closing zero: the new text must fit whole.
  StrLen $1 $R0
  StrLen $2 $INSTDIR
  IntOp $1 $1 + $2
  IntOp $1 $1 + 1
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH is too long to change safely: add $INSTDIR to it yourself."
    Return
  ${EndIf}
  WriteRegExpandStr HKCU "${ENVIRONMENT}" "Path" $0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "PathEntry" $INSTDIR
  DetailPrint "Added $INSTDIR to PATH."
  !insertmacro BROADCAST_ENVIRONMENT
FunctionEnd

Function un.RemoveFromPath
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "PathEntry"
  ${IfThen} $R1 == "" ${|} Return ${|}
  Call un.ReadPath
  ${If} $R2 == 0
    DetailPrint "PATH is too long to change safely or not a text: take $R1 out of it yourself."
    Return
  ${EndIf}
  Call un.PathWithout
  ${IfThen} $R8 == 0 ${|} Return ${|}
  ${If} $R9 == ""
    DeleteRegValue HKCU "${ENVIRONMENT}" "Path"
  ${Else}
    WriteRegExpandStr HKCU "${ENVIRONMENT}" "Path" $R9
  ${EndIf}
  DetailPrint "Took $R1 out of PATH."
  !insertmacro BROADCAST_ENVIRONMENT
FunctionEnd

Section "Tarnwell"
  SetOutPath "$INSTDIR"
  File "${FILES}/tarnwell.exe"
  File "${FILES}/tarnwell-cli.exe"
  File "${FILES}/README.md"
  WriteUninstaller "$INSTDIR\uninst.exe"

  CreateShortcut "$SMPROGRAMS\Tarnwell.lnk" "$INSTDIR\tarnwell.exe" "" "$INSTDIR\tarnwell.exe" 0 \
    SW_SHOWNORMAL "" "Pack, unpack and patch PBO archives"

  ; "Open with Tarnwell" for .pbo files: a file type of our own, offered in
  ; the "Open with" list, and the default for .pbo only when no program has
  ; that yet.
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "PBO archive"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\tarnwell.exe,0"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell" "" "open"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open" "" "Open with Tarnwell"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\tarnwell.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\.pbo\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${CLASSES}\Applications\tarnwell.exe" "FriendlyAppName" "Tarnwell"
  WriteRegStr HKCU "${CLASSES}\Applications\tarnwell.exe\SupportedTypes" ".pbo" ""
  WriteRegStr HKCU "${CLASSES}\Applications\tarnwell.exe\shell\open\command" "" '"$INSTDIR\tarnwell.exe" "%1"'
  ReadRegStr $0 HKCU "${CLASSES}\.pbo" ""
  ReadRegStr $1 HKLM "${CLASSES}\.pbo" ""
  ${If} $0 == ""
  ${AndIf} $1 == ""
    WriteRegStr HKCU "${CLASSES}\.pbo" "" "${PROGID}"
  ${EndIf}
  !insertmacro NOTIFY_ASSOCIATIONS

  ; The list of installed programs.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tarnwell"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tarnwell developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarnwell.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninst.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call AddToPath
SectionEnd

; The shortcut that the Settings tab's button puts on the user's desktop
; (Tarnwell.lnk in the folder that the "Desktop" value of the shell's
; folders names, as the program reads it, and in $DESKTOP should that differ)
; is removed when its target lies in the install folder: a shortcut of the
; same name that the user made to another copy stays. The target is read
; through the shell's own link object.
!define CLSID_SHELL_LINK "{00021401-0000-0000-C000-000000000046}"
!define IID_SHELL_LINK_W "{000214F9-0000-0000-C000-000000000046}"
!define IID_PERSIST_FILE "{0000010B-0000-0000-C000-000000000046}"
!define SHELL_FOLDERS "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"

; $R0: the shortcut file. Removes it when it points into $INSTDIR.
Function un.RemoveLinkIntoInstallFolder
  IfFileExists "$R0" 0 done
  StrCpy $R1 ""
  System::Call 'ole32::CoInitialize(p 0)'
  System::Call 'ole32::CoCreateInstance(g "${CLSID_SHELL_LINK}", p 0, i 1, g "${IID_SHELL_LINK_W}", *p .r1) i .r0'
  ${If} $0 = 0
    ; IUnknown::QueryInterface, IPersistFile::Load, IShellLinkW::GetPath.
    System::Call '$1->0(g "${IID_PERSIST_FILE}", *p .r2) i .r0'
    ${If} $0 = 0
      System::Call '$2->5(w R0, i 0) i .r0'
      ${If} $0 = 0
        System::Call '$1->3(w .R1, i ${NSIS_MAX_STRLEN}, p 0, i 0) i .r0'
      ${EndIf}
      System::Call '$2->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  System::Call 'ole32::CoUninitialize()'
  ; The target's path begins with the install folder and a backslash
  ; (StrCmp takes no heed of letter case, as Windows names).
  StrLen $3 "$INSTDIR\"
  StrCpy $4 $R1 $3
  ${If} $R1 != ""
  ${AndIf} $4 == "$INSTDIR\"
    Delete "$R0"
    DetailPrint "Removed the desktop shortcut $R0."
  ${EndIf}
done:
FunctionEnd

Section "Uninstall"
  Call un.RemoveFromPath

  ReadRegStr $R2 HKCU "${SHELL_FOLDERS}" "Desktop"
  ${If} $R2 != ""
    StrCpy $R0 "$R2\Tarnwell.lnk"
    Call un.RemoveLinkIntoInstallFolder
  ${EndIf}
  ${If} $R2 != $DESKTOP
    StrCpy $R0 "$DESKTOP\Tarnwell.lnk"
    Call un.RemoveLinkIntoInstallFolder
  ${EndIf}

  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegKey HKCU "${CLASSES}\Applications\tarnwell.exe"
  DeleteRegKey /ifempty HKCU "${CLASSES}\Applications"
  DeleteRegValue HKCU "${CLASSES}\.pbo\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.pbo\OpenWithProgids"
  ReadRegStr $0 HKCU "${CLASSES}\.pbo" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKCU "${CLASSES}\.pbo" ""
  ${EndIf}
  DeleteRegKey /ifempty HKCU "${CLASSES}\.pbo"
  !insertmacro NOTIFY_ASSOCIATIONS

  Delete "$SMPROGRAMS\Tarnwell.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; Only the files installed: a folder that holds anything else stays.
  Delete "$INSTDIR\tarnwell.exe"
  Delete "$INSTDIR\tarnwell-cli.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninst.exe"
  RMDir "$INSTDIR"
SectionEnd
