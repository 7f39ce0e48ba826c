; The Windows installer: zev-viewer-VERSION-setup.exe, built by
; scripts/package.sh with Debian's makensis from the files of the ZIP:
;
;   makensis -DVERSION=1.0.0 -DSOURCE=DIR -DOUTFILE=PATH installer/zevview.nsi
;
; A machine-wide install (it asks for elevation): both programs, README.txt,
; LICENSE.txt and LICENSE-zlib.txt in "Program Files\ZEV and TGA Viewer", a
; Start menu shortcut to the viewer for every user, an entry under Add or Remove
; Programs, .zev opened by the viewer (ProgID ZEVViewer.zev, the .zev document
; icon), and the viewer offered under "Open with" for .tga and .png
; (OpenWithProgids and Applications\zevview.exe) without taking either from
; the program the user has for it. The thumbnail and property handler
; zevthumb.dll (THUMBNAILS_X86, and THUMBNAILS_X64 on 64-bit Windows, whose
; Explorer loads only 64-bit servers) in x86\ and x64\, registered for the
; machine in the registry view of its width, for .zev and .tga; a thumbnail or
; property handler another program already has on one of them is kept, and
; ours is then not registered there. The install folder is added to the
; system PATH (the "Add to PATH" component, on by default; /NOPATH leaves
; PATH alone). /S installs silently. The uninstaller removes every file and
; key listed here and nothing else: .zev is given back only where it still
; names our ProgID, .tga and .png keep whatever else they hold, each handler
; value goes only where it still names our class, and PATH loses exactly the
; entry the install added.

Unicode true
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"

!ifndef VERSION
  !error "VERSION is not defined: makensis -DVERSION=..."
!endif
!ifndef SOURCE
  !error "SOURCE is not defined: the folder of zevview.exe, zevconv.exe, README.txt, LICENSE.txt, LICENSE-zlib.txt"
!endif
!ifndef THUMBNAILS_X86
  !error "THUMBNAILS_X86 is not defined: the 32-bit zevthumb.dll"
!endif
!ifndef THUMBNAILS_X64
  !error "THUMBNAILS_X64 is not defined: the 64-bit zevthumb.dll"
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
!define PNG_PROGID "ZEVViewer.png"
; zevthumb.dll's two classes (thumbnail/zevthumb_classes.h) and the shell's
; key for a thumbnail provider.
!define ZEV_HANDLER "{B906D63C-CD10-414E-9606-A926B655E9A7}"
!define TGA_HANDLER "{0B64B623-1684-4473-9505-903F60D474F3}"
!define THUMBNAIL_SHELLEX "ShellEx\{E357FCCD-A995-4576-B01F-234630154E96}"
!define PROPERTY_HANDLERS "Software\Microsoft\Windows\CurrentVersion\PropertySystem\PropertyHandlers"
; The properties Explorer lists for a picture: the Details pane, the
; Properties > Details tab, the tooltip.
!define PREVIEW_DETAILS "prop:System.Image.Dimensions;System.Image.BitDepth;System.Size;System.DateModified"
!define FULL_DETAILS "prop:System.PropGroup.Image;System.Image.Dimensions;System.Image.HorizontalSize;System.Image.VerticalSize;System.Image.BitDepth;System.PropGroup.FileSystem;System.ItemNameDisplay;System.ItemType;System.ItemFolderPathDisplay;System.Size;System.DateCreated;System.DateModified"
!define INFO_TIP "prop:System.ItemType;System.Image.Dimensions;System.Size"
!define ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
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
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${SOURCE}\LICENSE.txt"

; One ProgID: its name, its icon (ICON: the program's 0, the .zev document's
; -2, by resource id), and open = the viewer with the file.
!macro WriteProgId PROGID DESCRIPTION ICON
  WriteRegStr HKLM "${CLASSES}\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\zevview.exe,${ICON}"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\zevview.exe" "%1"'
!macroend

; Sets HKLM KEY's default value to CLASS unless it names another class,
; which is then kept.
!macro ClaimDefault KEY CLASS
  ClearErrors
  ReadRegStr $1 HKLM "${KEY}" ""
  ${If} ${Errors}
  ${OrIf} $1 == ""
  ${OrIf} $1 == "${CLASS}"
    WriteRegStr HKLM "${KEY}" "" "${CLASS}"
  ${Else}
    DetailPrint "Kept the handler $1 of HKLM\${KEY}"
  ${EndIf}
!macroend

; Deletes HKLM KEY's default value where it names CLASS.
!macro ReleaseDefault KEY CLASS
  ReadRegStr $1 HKLM "${KEY}" ""
  ${If} $1 == "${CLASS}"
    DeleteRegValue HKLM "${KEY}" ""
  ${EndIf}
!macroend

; One class of zevthumb.dll at DLL, for EXTENSION, in the registry view set.
!macro RegisterHandler CLASS DESCRIPTION DLL EXTENSION
  WriteRegStr HKLM "${CLASSES}\CLSID\${CLASS}" "" "${DESCRIPTION}"
  WriteRegStr HKLM "${CLASSES}\CLSID\${CLASS}\InprocServer32" "" "${DLL}"
  WriteRegStr HKLM "${CLASSES}\CLSID\${CLASS}\InprocServer32" "ThreadingModel" "Apartment"
  !insertmacro ClaimDefault "${CLASSES}\${EXTENSION}\${THUMBNAIL_SHELLEX}" "${CLASS}"
  !insertmacro ClaimDefault "${PROPERTY_HANDLERS}\${EXTENSION}" "${CLASS}"
!macroend

; Sets HKLM KEY's value NAME to TEXT unless it holds another text, which is
; then kept; and takes it away where it still holds TEXT.
!macro ClaimValue KEY NAME TEXT
  ClearErrors
  ReadRegStr $1 HKLM "${KEY}" "${NAME}"
  ${If} ${Errors}
  ${OrIf} $1 == ""
    WriteRegStr HKLM "${KEY}" "${NAME}" "${TEXT}"
  ${EndIf}
!macroend
!macro ReleaseValue KEY NAME TEXT
  ReadRegStr $1 HKLM "${KEY}" "${NAME}"
  ${If} $1 == "${TEXT}"
    DeleteRegValue HKLM "${KEY}" "${NAME}"
  ${EndIf}
!macroend

; The property lists of EXTENSION's pictures, whatever program opens them.
!macro ClaimDetails EXTENSION
  !insertmacro ClaimValue "${CLASSES}\SystemFileAssociations\${EXTENSION}" "PreviewDetails" "${PREVIEW_DETAILS}"
  !insertmacro ClaimValue "${CLASSES}\SystemFileAssociations\${EXTENSION}" "FullDetails" "${FULL_DETAILS}"
  !insertmacro ClaimValue "${CLASSES}\SystemFileAssociations\${EXTENSION}" "InfoTip" "${INFO_TIP}"
!macroend
!macro ReleaseDetails EXTENSION
  !insertmacro ReleaseValue "${CLASSES}\SystemFileAssociations\${EXTENSION}" "PreviewDetails" "${PREVIEW_DETAILS}"
  !insertmacro ReleaseValue "${CLASSES}\SystemFileAssociations\${EXTENSION}" "FullDetails" "${FULL_DETAILS}"
  !insertmacro ReleaseValue "${CLASSES}\SystemFileAssociations\${EXTENSION}" "InfoTip" "${INFO_TIP}"
  !insertmacro DeleteKeyIfBare "${CLASSES}\SystemFileAssociations\${EXTENSION}"
!macroend

!macro RegisterHandlers DLL
  !insertmacro RegisterHandler "${ZEV_HANDLER}" "ZEV picture handler" "${DLL}" ".zev"
  !insertmacro RegisterHandler "${TGA_HANDLER}" "TGA picture handler" "${DLL}" ".tga"
!macroend

; What RegisterHandler wrote, in the registry view set; the extension's own
; key is the association's, and is left to it.
!macro UnregisterHandler CLASS EXTENSION
  DeleteRegKey HKLM "${CLASSES}\CLSID\${CLASS}"
  !insertmacro ReleaseDefault "${CLASSES}\${EXTENSION}\${THUMBNAIL_SHELLEX}" "${CLASS}"
  !insertmacro DeleteKeyIfBare "${CLASSES}\${EXTENSION}\${THUMBNAIL_SHELLEX}"
  !insertmacro DeleteKeyIfBare "${CLASSES}\${EXTENSION}\ShellEx"
  !insertmacro ReleaseDefault "${PROPERTY_HANDLERS}\${EXTENSION}" "${CLASS}"
  !insertmacro DeleteKeyIfBare "${PROPERTY_HANDLERS}\${EXTENSION}"
!macroend

!macro UnregisterHandlers
  !insertmacro UnregisterHandler "${ZEV_HANDLER}" ".zev"
  !insertmacro UnregisterHandler "${TGA_HANDLER}" ".tga"
  ; Where ours were the only property handlers (never on Windows itself).
  !insertmacro DeleteKeyIfBare "${PROPERTY_HANDLERS}"
  !insertmacro DeleteKeyIfBare "Software\Microsoft\Windows\CurrentVersion\PropertySystem"
!macroend

; Deletes HKLM KEY when nothing is left in it: no subkey, no value, no
; default value (DeleteRegKey /ifempty looks at subkeys only).
!macro DeleteKeyIfBare KEY
  EnumRegKey $1 HKLM "${KEY}" 0
  EnumRegValue $2 HKLM "${KEY}" 0
  ${If} $1 == ""
  ${AndIf} $2 == ""
    ClearErrors
    ReadRegStr $1 HKLM "${KEY}" ""
    ${If} ${Errors}
      DeleteRegKey HKLM "${KEY}"
    ${EndIf}
  ${EndIf}
!macroend

Section "ZEV and TGA Viewer" Install
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${SOURCE}\zevview.exe"
  File "${SOURCE}\zevconv.exe"
  File "${SOURCE}\README.txt"
  File "${SOURCE}\LICENSE.txt"
  File "${SOURCE}\LICENSE-zlib.txt"
  SetOutPath "$INSTDIR\x86"
  File "/oname=zevthumb.dll" "${THUMBNAILS_X86}"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    File "/oname=zevthumb.dll" "${THUMBNAILS_X64}"
  ${EndIf}
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\zevview.exe"

  ; .zev is this program's own format: the viewer opens it.
  !insertmacro WriteProgId "${ZEV_PROGID}" "ZEV image" "-2"
  WriteRegStr HKLM "${CLASSES}\.zev" "" "${ZEV_PROGID}"
  WriteRegStr HKLM "${CLASSES}\.zev\OpenWithProgids" "${ZEV_PROGID}" ""
  ; .tga and .png: offered, never taken.
  !insertmacro WriteProgId "${TGA_PROGID}" "TGA image" "0"
  WriteRegStr HKLM "${CLASSES}\.tga\OpenWithProgids" "${TGA_PROGID}" ""
  !insertmacro WriteProgId "${PNG_PROGID}" "PNG image" "0"
  WriteRegStr HKLM "${CLASSES}\.png\OpenWithProgids" "${PNG_PROGID}" ""
  WriteRegStr HKLM "${CLASSES}\Applications\zevview.exe" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKLM "${CLASSES}\Applications\zevview.exe\SupportedTypes" ".zev" ""
  WriteRegStr HKLM "${CLASSES}\Applications\zevview.exe\SupportedTypes" ".tga" ""
  WriteRegStr HKLM "${CLASSES}\Applications\zevview.exe\SupportedTypes" ".png" ""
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

  ; The thumbnail and property handlers, each in the view of its width, and
  ; the properties Explorer lists.
  !insertmacro ClaimDetails ".zev"
  !insertmacro ClaimDetails ".tga"
  !insertmacro RegisterHandlers "$INSTDIR\x86\zevthumb.dll"
  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro RegisterHandlers "$INSTDIR\x64\zevthumb.dll"
    SetRegView lastused
  ${EndIf}

  ; Explorer picks up the new association at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; The install folder at the end of the system PATH, where it is not there
; yet. The uninstall key's PathAdded says it was added, so the uninstaller
; takes out only what this added. A PATH this installer cannot hold whole
; (NSIS_MAX_STRLEN) is left alone.
Section "Add to PATH" AddToPath
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT}" "Path"
  StrLen $1 $0
  StrLen $2 "$INSTDIR"
  IntOp $1 $1 + $2
  ${If} ${Errors}
  ${OrIf} $1 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH left as it is: it could not be read whole"
    Return
  ${EndIf}
  Push $0
  Call PathHasInstallFolder
  Pop $1
  ${If} $1 == 1
    DetailPrint "PATH already holds $INSTDIR"
    Return
  ${EndIf}
  ${If} $0 == ""
    WriteRegExpandStr HKLM "${ENVIRONMENT}" "Path" "$INSTDIR"
  ${Else}
    WriteRegExpandStr HKLM "${ENVIRONMENT}" "Path" "$0;$INSTDIR"
  ${EndIf}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathAdded" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
SectionEnd

; /NOPATH on the command line leaves PATH alone.
Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOPATH" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${AddToPath}
  ${EndIf}
FunctionEnd

; Pushes 1 when the PATH on the stack has an entry equal to $INSTDIR (in
; any case), else 0.
!macro PathHasInstallFolderBody
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  ${Do}
    ; $1: the entry from $0's start to its first ';'.
    StrCpy $2 0
    ${Do}
      StrCpy $1 $0 1 $2
      ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $1 == ";" ${|} ${ExitDo} ${|}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $1 $0 $2
    ${If} $1 == "$INSTDIR"
      StrCpy $3 1
      ${ExitDo}
    ${EndIf}
    IntOp $2 $2 + 1
    StrLen $1 $0
    ${IfThen} $2 > $1 ${|} ${ExitDo} ${|}
    StrCpy $0 $0 "" $2
  ${Loop}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
!macroend
Function PathHasInstallFolder
  !insertmacro PathHasInstallFolderBody
FunctionEnd

; Takes the PATH on the stack and pushes it without its entries equal to
; $INSTDIR (in any case) and their separators, every other byte kept.
Function un.RemoveInstallFolder
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $3 ""   ; the PATH so far
  StrCpy $4 0    ; 1 once an entry is in $3
  ${Do}
    StrCpy $2 0
    ${Do}
      StrCpy $1 $0 1 $2
      ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $1 == ";" ${|} ${ExitDo} ${|}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $1 $0 $2
    ${If} $1 != "$INSTDIR"
      ${If} $4 == 1
        StrCpy $3 "$3;$1"
      ${Else}
        StrCpy $3 "$1"
        StrCpy $4 1
      ${EndIf}
    ${EndIf}
    StrLen $1 $0
    ${IfThen} $2 >= $1 ${|} ${ExitDo} ${|}
    IntOp $2 $2 + 1
    StrCpy $0 $0 "" $2
  ${Loop}
  StrCpy $0 $3
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\zevview.exe"
  Delete "$INSTDIR\zevconv.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\LICENSE-zlib.txt"
  Delete "$INSTDIR\x86\zevthumb.dll"
  RMDir "$INSTDIR\x86"
  Delete "$INSTDIR\x64\zevthumb.dll"
  RMDir "$INSTDIR\x64"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"

  DeleteRegKey HKLM "${CLASSES}\${ZEV_PROGID}"
  DeleteRegKey HKLM "${CLASSES}\${TGA_PROGID}"
  DeleteRegKey HKLM "${CLASSES}\${PNG_PROGID}"
  DeleteRegKey HKLM "${CLASSES}\Applications\zevview.exe"
  ; The handlers before the extensions' keys, which they may leave bare.
  !insertmacro ReleaseDetails ".zev"
  !insertmacro ReleaseDetails ".tga"
  !insertmacro DeleteKeyIfBare "${CLASSES}\SystemFileAssociations"
  !insertmacro UnregisterHandlers
  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro UnregisterHandlers
    SetRegView lastused
  ${EndIf}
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
  DeleteRegValue HKLM "${CLASSES}\.png\OpenWithProgids" "${PNG_PROGID}"
  !insertmacro DeleteKeyIfBare "${CLASSES}\.png\OpenWithProgids"
  !insertmacro DeleteKeyIfBare "${CLASSES}\.png"

  ; PATH loses the entry the install added, and nothing else.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "PathAdded"
  ${If} $0 == 1
    ClearErrors
    ReadRegStr $0 HKLM "${ENVIRONMENT}" "Path"
    StrLen $1 $0
    ${If} ${Errors}
    ${OrIf} $1 >= ${NSIS_MAX_STRLEN}
      DetailPrint "PATH left as it is: it could not be read whole"
    ${Else}
      Push $0
      Call un.RemoveInstallFolder
      Pop $1
      WriteRegExpandStr HKLM "${ENVIRONMENT}" "Path" "$1"
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
