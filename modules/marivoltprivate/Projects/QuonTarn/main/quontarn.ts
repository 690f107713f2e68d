<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Contact OQX Support</source>
        <translation>Contact OQX Support</translation>
    </message>
    <message>
        <source>Request more Data</source>
        <translation>Request more Data</translation>
    </message>
    <message>
        <source>Data Import</source>
        <translation>Data Import</translation>
    </message>
</context>
<context>
    <name>WelQuone</name>
    <message>
        <source>Daten Import</source>
        <translation>Daten Import</translation>
    </message>
    <message>
        <source>Neue Version </source>
        <translation>Neue Version </translation>
    </message>
    <message>
        <source> ist verfügbar, installierte Version ist </source>
        <translation> ist verfügbar, installierte Version ist </translation>
    </message>
    <message>
        <source>Aktuellste Version ist installiert.</source>
        <translation>Aktuellste Version ist installiert.</translation>
    </message>
</context>
<context>
    <name>QuonImporter</name>
    <message>
        <source>Import DGM File(s)</source>
        <translation>Import DGM File(s)</translation>
    </message>
</context>
</TS>
