; Wavory installer. Lays down exactly what uninstall.exe removes: the files listed in
; setup.lst, setup.ini describing the product and its shortcuts, the saver file where
; the saver selector points Windows, the "InstallPath" value, the Start-menu group and
; the entry in the list of installed programs.
; Built by make-installer.sh, which stages the files, writes setup.ini and setup.lst
; and product.nsh (the product's names and its shortcuts) into the staging folder.
; Silent: Wavory-setup.exe /S [/D=C:\Other Folder]. Exit code 2 when a step failed.

Unicode true
; 64-bit stubs: a 32-bit installer does nothing under a 64-bit-only Wine.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef STAGE
  !error "STAGE must name the staging folder"
!endif
!ifndef OUTFILE
  !define OUTFILE "Wavory-setup.exe"
!endif
!include "${STAGE}/product.nsh"

Name "${DESCRIPTION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A second installation goes where the first one is, so that its uninstaller finds all.
InstallDirRegKey HKLM "SOFTWARE\${PUBLISHER}\${PRODUCT}" "InstallPath"
ShowInstDetails show

Page directory
Page instfiles

!define UNINSTALL_KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Section "Install"
  ; The uninstaller removes the shortcuts from the current user's Start menu.
  SetShellVarContext current
  ClearErrors

  SetOutPath "$INSTDIR"
  File /r "${STAGE}/root/*"
  File "${STAGE}/setup.ini"
  File "${STAGE}/setup.lst"

  ; The saver selector points Windows at <Windows>\SYSTEM\Wavory.scr.
  SetOutPath "$WINDIR\SYSTEM"
  File "${STAGE}/root/${PRODUCT}.scr"

  WriteRegStr HKLM "SOFTWARE\${PUBLISHER}\${PRODUCT}" "InstallPath" "$INSTDIR"

  ; Shortcuts start in the install folder.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\${DESCRIPTION}"
  !insertmacro WavoryShortcuts
  CreateShortcut "$SMPROGRAMS\${DESCRIPTION}\Uninstall.lnk" "$INSTDIR\uninstall.exe" "${PRODUCT}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${DESCRIPTION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" ${PRODUCT}'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT}.scr"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  IfErrors 0 done
    SetErrorLevel 2
    Abort "Some parts of ${DESCRIPTION} could not be installed."
  done:
SectionEnd
