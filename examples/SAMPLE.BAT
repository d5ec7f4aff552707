@ECHO OFF
REM Runs SESSION.BAT on the sample data: a BBS in a scratch folder with the sample log's
REM uploads (GAME.ZIP and UTILS.LZH arrived; QWKPKT.REP did not) and the sample download
REM list, then shows what NEW and FILELIST hold, and removes the folder.
REM   SAMPLE
REM The sample files are beside this file (the zip) or in ..\demo (the source and the
REM archives); the programs are those beside it, or on the PATH.
SETLOCAL
SET "DEMO=%~dp0"
IF NOT EXIST "%DEMO%sample.dszlog" SET "DEMO=%~dp0..\demo\"
IF NOT EXIST "%DEMO%sample.dszlog" GOTO NOSAMPLE
SET "WORK=%TEMP%\dtt-sample-%RANDOM%%RANDOM%"
MKDIR "%WORK%\BBS\UPLOAD"
IF NOT EXIST "%WORK%\BBS\UPLOAD\" EXIT /B 1
REM A log's names have no spaces: the folder by its short name, where its long one has some.
FOR %%W IN ("%WORK%") DO SET "WORK=%%~sW"
COPY "%DEMO%filelst.dwn" "%WORK%\BBS\" >NUL
ECHO game>"%WORK%\BBS\UPLOAD\GAME.ZIP"
ECHO utils>"%WORK%\BBS\UPLOAD\UTILS.LZH"
REM The sample log names its files C:\BBS\FOLDER\NAME: here they are in the scratch BBS. Its
REM words are taken at spaces and backslashes: 1 to 10, then FOLDER, NAME and the last.
FOR /F "usebackq tokens=1-10,13-15 delims=\ " %%A IN ("%DEMO%sample.dszlog") DO (
  >>"%WORK%\DSZLOG" ECHO %%A %%B %%C %%D %%E %%F %%G %%H %%I %%J %WORK%\BBS\%%K\%%L %%M
)

ECHO ^> SESSION "%WORK%\DSZLOG" "%WORK%\BBS"
CALL "%~dp0SESSION.BAT" "%WORK%\DSZLOG" "%WORK%\BBS"
SET STATUS=%ERRORLEVEL%
ECHO NEW holds:
DIR /B "%WORK%\BBS\NEW"
ECHO FILELIST:
TYPE "%WORK%\BBS\FILELIST"
RMDIR /S /Q "%WORK%"
EXIT /B %STATUS%

:NOSAMPLE
ECHO sample: no sample.dszlog beside SAMPLE.BAT or in ..\demo
EXIT /B 2
