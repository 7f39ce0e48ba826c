; The Windows installer: zev-viewer-VERSION-setup.exe, built by
; scripts/package.sh with Debian's makensis from the files of the ZIP:
;
;   makensis -DVERSION=1.0.0 -DSOURCE=DIR -DOUTFILE=PATH installer/zevview.nsi
;
; A machine-wide install (it asks for elevation): both programs, README.txt,
; LICENSE.txt and LICENSE-zlib.txt in "Program Files\ZEV and TGA Viewer", a
; Start menu shortcut to the viewer for every user, an entry under Add or Remove
; Programs, .zev opened by the viewer (ProgID ZEVViewer.zev), and the viewer
; offered under "Open with" for .tga (OpenWithProgids and
; Applications\zevview.exe) without taking .tga from the program the user
; has for it. /S installs silently. The uninstaller removes every file and
; key listed here and nothing else: .zev is given back only where it still
; names our ProgID, and .tga keeps whatever else it holds.

Unicode true
!include "FileFunc.nsh"

!ifndef VERSION
  !error "VERSION is not defined: makensis -DVERSION=..."
!endif
!ifndef SOURCE
  !error "SOURCE is not defined: the folder of zevview.exe, zevconv.exe, README.txt, LICENSE.txt, LICENSE-zlib.txt"
!endif
!ifndef OUTFILE
  !define OUTFILE "zev-viewer-${VERSION}-setup.exe"
!endif

!define PRODUCT "ZEV and TGA Viewer"
!define PUBLISHER "The ZEV and TGA Viewer developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZEVViewer"
!define CLASSES "Software\Classes"
!define ZEV_PROGID "ZEVViewer.zev"
!define TGA_PROGID "ZEVViewer.tga"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT License"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${SOURCE}\LICENSE.txt"

; One ProgID: its name, the program's icon, and open = the viewer with the file.
!macro WriteProgId PROGID DESCRIPTION
  WriteRegStr HKLM "${CLASSES}\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\zevview.exe,0"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\zevview.exe" "%1"'
!macroend

; Deletes HKLM KEY when nothing is left in it: no subkey, no value, no
; default value (DeleteRegKey /ifempty looks at subkeys only).
!macro DeleteKeyIfBare KEY
  !define BARE_ID ${__LINE__}
  EnumRegKey $1 HKLM "${KEY}" 0
  StrCmp $1 "" 0 kept_${BARE_ID}
  EnumRegValue $1 HKLM "${KEY}" 0
  StrCmp $1 "" 0 kept_${BARE_ID}
  ClearErrors
  ReadRegStr $1 HKLM "${KEY}" ""
  IfErrors 0 kept_${BARE_ID}
  DeleteRegKey HKLM "${KEY}"
  kept_${BARE_ID}:
  !undef BARE_ID
!macroend

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${SOURCE}\zevview.exe"
  File "${SOURCE}\zevconv.exe"
  File "${SOURCE}\README.txt"
  File "${SOURCE}\LICENSE.txt"
  File "${SOURCE}\LICENSE-zlib.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\zevview.exe"

  ; .zev is this program's own format: the viewer opens it.
  !insertmacro WriteProgId "${ZEV_PROGID}" "ZEV image"
  WriteRegStr HKLM "${CLASSES}\.zev" "" "${ZEV_PROGID}"
  WriteRegStr HKLM "${CLASSES}\.zev\OpenWithProgids" "${ZEV_PROGID}" ""
  ; .tga: offered, never taken.
  !insertmacro WriteProgId "${TGA_PROGID}" "TGA image"
  WriteRegStr HKLM "${CLASSES}\.tga\OpenWithProgids" "${TGA_PROGID}" ""
  WriteRegStr HKLM "${CLASSES}\Applications\zevview.exe" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKLM "${CLASSES}\Applications\zevview.exe\SupportedTypes" ".zev" ""
  WriteRegStr HKLM "${CLASSES}\Applications\zevview.exe\SupportedTypes" ".tga" ""
  WriteRegStr HKLM "${CLASSES}\Applications\zevview.exe\shell\open\command" "" '"$INSTDIR\zevview.exe" "%1"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zevview.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; Explorer picks up the new association at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\zevview.exe"
  Delete "$INSTDIR\zevconv.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\LICENSE-zlib.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"

  DeleteRegKey HKLM "${CLASSES}\${ZEV_PROGID}"
  DeleteRegKey HKLM "${CLASSES}\${TGA_PROGID}"
  DeleteRegKey HKLM "${CLASSES}\Applications\zevview.exe"
  ; .zev goes back to no program only where it still names ours.
  ReadRegStr $0 HKLM "${CLASSES}\.zev" ""
  StrCmp $0 "${ZEV_PROGID}" 0 +2
    DeleteRegValue HKLM "${CLASSES}\.zev" ""
  DeleteRegValue HKLM "${CLASSES}\.zev\OpenWithProgids" "${ZEV_PROGID}"
  !insertmacro DeleteKeyIfBare "${CLASSES}\.zev\OpenWithProgids"
  !insertmacro DeleteKeyIfBare "${CLASSES}\.zev"
  DeleteRegValue HKLM "${CLASSES}\.tga\OpenWithProgids" "${TGA_PROGID}"
  !insertmacro DeleteKeyIfBare "${CLASSES}\.tga\OpenWithProgids"
  !insertmacro DeleteKeyIfBare "${CLASSES}\.tga"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
