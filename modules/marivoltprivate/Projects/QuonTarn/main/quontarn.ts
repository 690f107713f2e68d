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
    <message>
        <source>Datenimport</source>
        <translation>Datenimport</translation>
    </message>
    <message>
        <source>Zur 3D Anzeige</source>
        <translation>Zur 3D Anzeige</translation>
    </message>
    <message>
        <source>Projektgebiet</source>
        <translation>Projektgebiet</translation>
    </message>
    <message>
        <source>Neues Projektgebiet erstellen</source>
        <translation>Neues Projektgebiet erstellen</translation>
    </message>
    <message>
        <source>UTM Koordinaten</source>
        <translation>UTM Koordinaten</translation>
    </message>
    <message>
        <source>Gauß-Krüger Koordinaten</source>
        <translation>Gauß-Krüger Koordinaten</translation>
    </message>
    <message>
        <source>
Testdaten verfügbar unter: &lt;P&gt;
</source>
        <translation>
Testdaten verfügbar unter: &lt;P&gt;
</translation>
    </message>
    <message>
        <source>3D Anzeige</source>
        <translation>3D Anzeige</translation>
    </message>
    <message>
        <source>Digitales Geländemodell basierend auf ASCII Grid Daten (.grd Dateiformat)</source>
        <translation>Digitales Geländemodell basierend auf ASCII Grid Daten (.grd Dateiformat)</translation>
    </message>
    <message>
        <source>Level Of Detail</source>
        <translation>Level Of Detail</translation>
    </message>
    <message>
        <source>Punktwolke</source>
        <translation>Punktwolke</translation>
    </message>
    <message>
        <source>Hochaufgelöste Punktwolke anfordern</source>
        <translation>Hochaufgelöste Punktwolke anfordern</translation>
    </message>
    <message>
        <source>Daten Verzeichnisse</source>
        <translation>Daten Verzeichnisse</translation>
    </message>
    <message>
        <source>Ausgabedaten (Local):</source>
        <translation>Ausgabedaten (Local):</translation>
    </message>
    <message>
        <source>Projektgebiete sind Unterverzeichnisse in diesem Verzeichnis.&lt;P&gt;</source>
        <translation>Projektgebiete sind Unterverzeichnisse in diesem Verzeichnis.&lt;P&gt;</translation>
    </message>
    <message>
        <source>Quoninfo Starten </source>
        <translation>Quoninfo Starten </translation>
    </message>
    <message>
        <source>QuonTarn: Kein Projekt!</source>
        <translation>QuonTarn: Kein Projekt!</translation>
    </message>
    <message>
        <source>Es wurde noch kein Projekt angelegt!</source>
        <translation>Es wurde noch kein Projekt angelegt!</translation>
    </message>
    <message>
        <source>Kein Importverzeichnis für Projektdaten!</source>
        <translation>Kein Importverzeichnis für Projektdaten!</translation>
    </message>
    <message>
        <source>Es wurde noch kein Importverzeichnis.</source>
        <translation>Es wurde noch kein Importverzeichnis.</translation>
    </message>
    <message>
        <source>Kein Importverzeichnis für Projektregion!</source>
        <translation>Kein Importverzeichnis für Projektregion!</translation>
    </message>
    <message>
        <source>Es existiert kein Verzeichnis für die Region </source>
        <translation>Es existiert kein Verzeichnis für die Region </translation>
    </message>
    <message>
        <source>Fehler beim Erstellen der Koordinatenregion!</source>
        <translation>Fehler beim Erstellen der Koordinatenregion!</translation>
    </message>
    <message>
        <source>Ein Verzeichnis </source>
        <translation>Ein Verzeichnis </translation>
    </message>
    <message>
        <source> konnte nicht angelegt werden!</source>
        <translation> konnte nicht angelegt werden!</translation>
    </message>
    <message>
        <source>QuonInfo ist installiert.</source>
        <translation>QuonInfo ist installiert.</translation>
    </message>
    <message>
        <source>Aktuelles Projektverzeichnis ist </source>
        <translation>Aktuelles Projektverzeichnis ist </translation>
    </message>
    <message>
        <source>Neues Projekt</source>
        <translation>Neues Projekt</translation>
    </message>
    <message>
        <source>Bezeichnung:</source>
        <translation>Bezeichnung:</translation>
    </message>
    <message>
        <source>Problem: Verzeichnis nicht verfügbar</source>
        <translation>Problem: Verzeichnis nicht verfügbar</translation>
    </message>
    <message>
        <source>Das lokale Projektverzeichnis </source>
        <translation>Das lokale Projektverzeichnis </translation>
    </message>
    <message>
        <source> existiert nicht! </source>
        <translation> existiert nicht! </translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>Ein Projektverzeichnis </source>
        <translation>Ein Projektverzeichnis </translation>
    </message>
    <message>
        <source> konnte nicht erstellt werden!</source>
        <translation> konnte nicht erstellt werden!</translation>
    </message>
    <message>
        <source>Verzeichnis für lokale Arbeitsdaten (Unterverzeichnisse sind Projektgebiete)</source>
        <translation>Verzeichnis für lokale Arbeitsdaten (Unterverzeichnisse sind Projektgebiete)</translation>
    </message>
    <message>
        <source>Quoninfo Problem:</source>
        <translation>Quoninfo Problem:</translation>
    </message>
    <message>
        <source>Kann kein project </source>
        <translation>Kann kein project </translation>
    </message>
    <message>
        <source> erstellen!</source>
        <translation> erstellen!</translation>
    </message>
    <message>
        <source>&lt;FONT COLOR=#C00000&gt;&lt;B&gt;
QuonTarn benötigt ein Projektverzeichnis um intern Daten zu verwalten.&lt;P&gt;
Derzeit ist kein Projektverzeichnis erstellt worden, Datenkonversion
und 3D Darstellung daher nicht möglich.
&lt;/B&gt;&lt;/FONT&gt;
</source>
        <translation>&lt;FONT COLOR=#C00000&gt;&lt;B&gt;
QuonTarn benötigt ein Projektverzeichnis um intern Daten zu verwalten.&lt;P&gt;
Derzeit ist kein Projektverzeichnis erstellt worden, Datenkonversion
und 3D Darstellung daher nicht möglich.
&lt;/B&gt;&lt;/FONT&gt;
</translation>
    </message>
    <message>
        <source>Quoninfo Problem</source>
        <translation>Quoninfo Problem</translation>
    </message>
    <message>
        <source>QuonInfo konnte nicht gestartet werden!&lt;P&gt;</source>
        <translation>QuonInfo konnte nicht gestartet werden!&lt;P&gt;</translation>
    </message>
    <message>
        <source>Ohne Information</source>
        <translation>Ohne Information</translation>
    </message>
    <message>
        <source>Gauß-Krüger 7-stellig (Bessel Ellipsoid)</source>
        <translation>Gauß-Krüger 7-stellig (Bessel Ellipsoid)</translation>
    </message>
    <message>
        <source>nicht unterstützte</source>
        <translation>nicht unterstützte</translation>
    </message>
    <message>
        <source>Universelle Transversale Mercator (UTM)</source>
        <translation>Universelle Transversale Mercator (UTM)</translation>
    </message>
    <message>
        <source>Gauß-Krüger</source>
        <translation>Gauß-Krüger</translation>
    </message>
    <message>
        <source>Gebäudemodelle (LOD1 und LOD2) aus Shapefiles (.shp Dateiformat)</source>
        <translation>Gebäudemodelle (LOD1 und LOD2) aus Shapefiles (.shp Dateiformat)</translation>
    </message>
    <message>
        <source>Punktwolke aus ASCII Textdateien, je Zeile x y z (Leerzeichen getrennt)</source>
        <translation>Punktwolke aus ASCII Textdateien, je Zeile x y z (Leerzeichen getrennt)</translation>
    </message>
    <message>
        <source>Meßpunkte</source>
        <translation>Meßpunkte</translation>
    </message>
    <message>
        <source>Meßpunkte aus ASCII Textdateien, je Zeile x y z (Leerzeichen getrennt)</source>
        <translation>Meßpunkte aus ASCII Textdateien, je Zeile x y z (Leerzeichen getrennt)</translation>
    </message>
    <message>
        <source>OQX Punktwolke ist verfügbar!</source>
        <translation>OQX Punktwolke ist verfügbar!</translation>
    </message>
    <message>
        <source>
Hochaufgelöste Punktwolken sind verfügbar auf Anfrage bei </source>
        <translation>
Hochaufgelöste Punktwolken sind verfügbar auf Anfrage bei </translation>
    </message>
    <message>
        <source>.&lt;P&gt;
Anfragen bitte an </source>
        <translation>.&lt;P&gt;
Anfragen bitte an </translation>
    </message>
    <message>
        <source>.
&lt;P&gt;
Weitere Informationen sind verfügbar unter </source>
        <translation>.
&lt;P&gt;
Weitere Informationen sind verfügbar unter </translation>
    </message>
    <message>
        <source>.
&lt;P&gt;
Email jetzt schicken?
</source>
        <translation>.
&lt;P&gt;
Email jetzt schicken?
</translation>
    </message>
    <message>
        <source>OQX High Resolution PointCloud</source>
        <translation>OQX High Resolution PointCloud</translation>
    </message>
    <message>
        <source>Import Lidar Point Cloud</source>
        <translation>Import Lidar Point Cloud</translation>
    </message>
    <message>
        <source>Import Measure Points</source>
        <translation>Import Measure Points</translation>
    </message>
    <message>
        <source>Cannot open file (progress bar)</source>
        <translation>Cannot open file (progress bar)</translation>
    </message>
    <message>
        <source>Cannot write data)</source>
        <translation>Cannot write data)</translation>
    </message>
    <message>
        <source>Cannot write data. (Maybe header line?, delimiter?))</source>
        <translation>Cannot write data. (Maybe header line?, delimiter?))</translation>
    </message>
    <message>
        <source>Cannot write data to f5</source>
        <translation>Cannot write data to f5</translation>
    </message>
    <message>
        <source>Cannot open file</source>
        <translation>Cannot open file</translation>
    </message>
    <message>
        <source>Problems with data conversion</source>
        <translation>Problems with data conversion</translation>
    </message>
    <message>
        <source>Not all lines imported</source>
        <translation>Nicht alle Zeilen importiert</translation>
    </message>
    <message numerus="yes">
        <source>%1 line(s) gave no point and were skipped. All other points were imported.</source>
        <translation>
            <numerusform>%1 Zeile ergab keinen Punkt und wurde übersprungen. Alle anderen Punkte wurden importiert.</numerusform>
            <numerusform>%1 Zeilen ergaben keinen Punkt und wurden übersprungen. Alle anderen Punkte wurden importiert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: line(s) %2</source>
        <translation>
            <numerusform>%1: Zeile %2</numerusform>
            <numerusform>%1: Zeilen %2</numerusform>
        </translation>
    </message>
    <message>
        <source>Import LOD</source>
        <translation>Import LOD</translation>
    </message>
    <message>
        <source>Problem bei Datenkonvertierung für Gebäudemodell</source>
        <translation>Problem bei Datenkonvertierung für Gebäudemodell</translation>
    </message>
    <message>
        <source>Cannot load file</source>
        <translation>Cannot load file</translation>
    </message>
    <message>
        <source>Broken slice iterator</source>
        <translation>Broken slice iterator</translation>
    </message>
    <message>
        <source>QuonTarn Problem: Projektverzeichnis nicht verfügbar</source>
        <translation>QuonTarn Problem: Projektverzeichnis nicht verfügbar</translation>
    </message>
    <message>
        <source>Es ist noch kein Projektverzeichnis vorhanden, es müssen zumindest DGM-Daten in das Projektverzeichnis </source>
        <translation>Es ist noch kein Projektverzeichnis vorhanden, es müssen zumindest DGM-Daten in das Projektverzeichnis </translation>
    </message>
    <message>
        <source> importiert werden.

Bitte verwenden Sie die Import-Funktion. 

Hinweis: Das Projektverzeichnis kann mit dem Installer konfiguriert werden.</source>
        <translation> importiert werden.

Bitte verwenden Sie die Import-Funktion. 

Hinweis: Das Projektverzeichnis kann mit dem Installer konfiguriert werden.</translation>
    </message>
    <message>
        <source>QuonTarn Problem: Kein Geländemodell</source>
        <translation>QuonTarn Problem: Kein Geländemodell</translation>
    </message>
    <message>
        <source>Es ist noch kein Geländemodell vorhanden, es müssen zumindest DGM-Daten in das Projektverzeichnis </source>
        <translation>Es ist noch kein Geländemodell vorhanden, es müssen zumindest DGM-Daten in das Projektverzeichnis </translation>
    </message>
    <message>
        <source>Problem: Kein OQX Script verfügbar</source>
        <translation>Problem: Kein OQX Script verfügbar</translation>
    </message>
    <message>
        <source>Die zur Darstellung notwendige Datei &lt;P&gt;&lt;B&gt;&lt;I&gt;</source>
        <translation>Die zur Darstellung notwendige Datei &lt;P&gt;&lt;B&gt;&lt;I&gt;</translation>
    </message>
    <message>
        <source>&lt;/I&gt;&lt;B&gt;&lt;P&gt; wurde nicht gefunden. Eine Darstellung der Punktwolke ist nicht möglich.&lt;P&gt;Bitte wenden Sie sich an Ihren OQX-Kontakt.</source>
        <translation>&lt;/I&gt;&lt;B&gt;&lt;P&gt; wurde nicht gefunden. Eine Darstellung der Punktwolke ist nicht möglich.&lt;P&gt;Bitte wenden Sie sich an Ihren OQX-Kontakt.</translation>
    </message>
    <message>
        <source>&lt;/I&gt;&lt;B&gt;&lt;P&gt; kann nicht gelesen werden. Eine Darstellung der Punktwolke ist nicht möglich.&lt;P&gt;Bitte wenden Sie sich an Ihren OQX-Kontakt.</source>
        <translation>&lt;/I&gt;&lt;B&gt;&lt;P&gt; kann nicht gelesen werden. Eine Darstellung der Punktwolke ist nicht möglich.&lt;P&gt;Bitte wenden Sie sich an Ihren OQX-Kontakt.</translation>
    </message>
    <message>
        <source>Internal Problem</source>
        <translation>Internal Problem</translation>
    </message>
    <message>
        <source>Exception durig execution of Tarn Script!</source>
        <translation>Exception durig execution of Tarn Script!</translation>
    </message>
    <message>
        <source>No Tarn Script available for data visualization!</source>
        <translation>No Tarn Script available for data visualization!</translation>
    </message>
    <message>
        <source>%1 could not be written: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Reason: %1</source>
        <translation>Ursache: %1</translation>
    </message>
    <message>
        <source>Terrain model not used</source>
        <translation>Geländemodell nicht verwendet</translation>
    </message>
    <message>
        <source>The terrain model %1 cannot be read: buildings without heights of their own stand at z = 0.</source>
        <translation>Das Geländemodell %1 kann nicht gelesen werden: Gebäude ohne eigene Höhen stehen auf z = 0.</translation>
    </message>
    <message>
        <source>The terrain model %1 holds no raster of heights: buildings without heights of their own stand at z = 0.</source>
        <translation>Das Geländemodell %1 enthält kein Höhenraster: Gebäude ohne eigene Höhen stehen auf z = 0.</translation>
    </message>
</context>
<context>
    <name>Reason</name>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>es ist ein Ordner</translation>
    </message>
    <message>
        <source>no folder %1</source>
        <translation>der Ordner %1 fehlt</translation>
    </message>
    <message>
        <source>too many symbolic links</source>
        <translation>zu viele symbolische Verknüpfungen</translation>
    </message>
    <message>
        <source>not a file name</source>
        <translation>kein Dateiname</translation>
    </message>
    <message>
        <source>empty link</source>
        <translation>leere Verknüpfung</translation>
    </message>
    <message>
        <source>cannot load the building file %1</source>
        <translation>die Gebäudedatei %1 kann nicht geladen werden</translation>
    </message>
    <message>
        <source>the building files hold no footprints with heights</source>
        <translation>die Gebäudedateien enthalten keine Grundrisse mit Höhen</translation>
    </message>
    <message>
        <source>no line gave a point (a header line alone? another delimiter?)</source>
        <translation>keine Zeile ergab einen Punkt (nur eine Kopfzeile? ein anderes Trennzeichen?)</translation>
    </message>
    <message>
        <source>cannot read the shapefile %1 (.shp and .shx): a file is missing or not a regular file</source>
        <translation>das Shapefile %1 (.shp und .shx) kann nicht gelesen werden: eine Datei fehlt oder ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>the attributes of %1 (.dbf) are missing: they hold the building heights (HEIGHT, HOEHE or MEASUREDHE)</source>
        <translation>die Attribute von %1 (.dbf) fehlen: sie enthalten die Gebäudehöhen (HEIGHT, HOEHE oder MEASUREDHE)</translation>
    </message>
    <message>
        <source>cannot read the shapefile %1 (.shp and .shx): no shapefile header</source>
        <translation>das Shapefile %1 (.shp und .shx) kann nicht gelesen werden: kein Shapefile-Kopf</translation>
    </message>
    <message>
        <source>cannot read the shapefile %1 (.shp and .shx): the index (.shx) is cut short</source>
        <translation>das Shapefile %1 (.shp und .shx) kann nicht gelesen werden: der Index (.shx) ist abgeschnitten</translation>
    </message>
    <message>
        <source>cannot read the shapefile %1 (.shp and .shx)</source>
        <translation>das Shapefile %1 (.shp und .shx) kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>the shapefile %1 is cut short: its shapes cannot be read</source>
        <translation>das Shapefile %1 ist abgeschnitten: seine Formen können nicht gelesen werden</translation>
    </message>
    <message>
        <source>shape %2 of %1 cannot be read: its record lies outside the .shp</source>
        <translation>Form %2 von %1 kann nicht gelesen werden: ihr Datensatz liegt außerhalb der .shp</translation>
    </message>
    <message>
        <source>shape %2 of %1 cannot be read</source>
        <translation>Form %2 von %1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>shape %2 of %1 has parts out of order</source>
        <translation>Form %2 von %1 hat Teile in falscher Reihenfolge</translation>
    </message>
    <message>
        <source>shape %2 of %1 has a coordinate that is not a number</source>
        <translation>Form %2 von %1 hat eine Koordinate, die keine Zahl ist</translation>
    </message>
    <message>
        <source>shape %2 of %1 has a ring of fewer than three points</source>
        <translation>Form %2 von %1 hat einen Ring mit weniger als drei Punkten</translation>
    </message>
    <message>
        <source>shape %2 of %1 is of another type than the file</source>
        <translation>Form %2 von %1 ist von einem anderen Typ als die Datei</translation>
    </message>
    <message>
        <source>shape %2 of %1 has no valid height</source>
        <translation>Form %2 von %1 hat keine gültige Höhe</translation>
    </message>
    <message>
        <source>shape %2 of %1 has no height</source>
        <translation>Form %2 von %1 hat keine Höhe</translation>
    </message>
    <message>
        <source>cannot read the attributes of %1 (.dbf)</source>
        <translation>die Attribute von %1 (.dbf) können nicht gelesen werden</translation>
    </message>
    <message>
        <source>the attributes of %1 (.dbf) are cut short</source>
        <translation>die Attribute von %1 (.dbf) sind abgeschnitten</translation>
    </message>
    <message>
        <source>the attributes of %1 (.dbf) do not match its shapes</source>
        <translation>die Attribute von %1 (.dbf) passen nicht zu seinen Formen</translation>
    </message>
    <message>
        <source>the field %2 of %1 is not numeric</source>
        <translation>das Feld %2 von %1 ist nicht numerisch</translation>
    </message>
    <message>
        <source>the shapefile %1 has no height field (HEIGHT, HOEHE or MEASUREDHE)</source>
        <translation>das Shapefile %1 hat kein Höhenfeld (HEIGHT, HOEHE oder MEASUREDHE)</translation>
    </message>
    <message>
        <source>the shapefile %1 holds shapes of the type %2; building outlines are Polygon, PolygonZ or PolyLineZ</source>
        <translation>das Shapefile %1 enthält Formen vom Typ %2; Gebäudeumrisse sind Polygon, PolygonZ oder PolyLineZ</translation>
    </message>
    <message>
        <source>the shapefile %1 holds no closed ring</source>
        <translation>das Shapefile %1 enthält keinen geschlossenen Ring</translation>
    </message>
    <message>
        <source>the shapefile %1 holds too many points</source>
        <translation>das Shapefile %1 enthält zu viele Punkte</translation>
    </message>
    <message>
        <source>not enough memory for the shapes of %1</source>
        <translation>nicht genug Speicher für die Formen von %1</translation>
    </message>
    <message>
        <source>it holds something else (%2)</source>
        <translation>sie enthält etwas anderes (%2)</translation>
    </message>
    <message>
        <source>%1 of an unknown element type</source>
        <translation>%1 hat einen unbekannten Elementtyp</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>not a file</source>
        <translation>keine Datei</translation>
    </message>
    <message>
        <source>%1, line %2: %3</source>
        <translation>%1, Zeile %2: %3</translation>
    </message>
    <message>
        <source>unknown keyword %2</source>
        <translation>unbekanntes Schlüsselwort %2</translation>
    </message>
    <message>
        <source>a second %2</source>
        <translation>ein zweites %2</translation>
    </message>
    <message>
        <source>%2 without a value</source>
        <translation>%2 ohne Wert</translation>
    </message>
    <message>
        <source>ncols %2 is no positive count</source>
        <translation>die Spaltenzahl (ncols) %2 ist keine positive Anzahl</translation>
    </message>
    <message>
        <source>nrows %2 is no positive count</source>
        <translation>die Zeilenzahl (nrows) %2 ist keine positive Anzahl</translation>
    </message>
    <message>
        <source>the x of the lower left %2 is no finite number</source>
        <translation>das x der unteren linken Ecke %2 ist keine endliche Zahl</translation>
    </message>
    <message>
        <source>the y of the lower left %2 is no finite number</source>
        <translation>das y der unteren linken Ecke %2 ist keine endliche Zahl</translation>
    </message>
    <message>
        <source>cellsize %2 is no finite number</source>
        <translation>die Zellgröße (cellsize) %2 ist keine endliche Zahl</translation>
    </message>
    <message>
        <source>NODATA_value %2 is no finite number</source>
        <translation>der Wert für fehlende Daten (NODATA_value) %2 ist keine endliche Zahl</translation>
    </message>
    <message>
        <source>the height %2 is no finite number</source>
        <translation>die Höhe %2 ist keine endliche Zahl</translation>
    </message>
    <message>
        <source>cellsize %2 is not positive</source>
        <translation>die Zellgröße (cellsize) %2 ist nicht positiv</translation>
    </message>
    <message>
        <source>the header has no %2</source>
        <translation>dem Kopf fehlt %2</translation>
    </message>
    <message>
        <source>the lower left cell lies beyond the numbers</source>
        <translation>die untere linke Zelle liegt außerhalb des Zahlenbereichs</translation>
    </message>
    <message>
        <source>the grid&apos;s extent in x lies beyond the numbers</source>
        <translation>die Ausdehnung des Rasters in x liegt außerhalb des Zahlenbereichs</translation>
    </message>
    <message>
        <source>the grid&apos;s extent in y lies beyond the numbers</source>
        <translation>die Ausdehnung des Rasters in y liegt außerhalb des Zahlenbereichs</translation>
    </message>
    <message>
        <source>the text is too short for the %2 heights of the grid</source>
        <translation>der Text ist zu kurz für die %2 Höhen des Rasters</translation>
    </message>
    <message>
        <source>the grid ends after %2 of %3 heights</source>
        <translation>das Raster endet nach %2 von %3 Höhen</translation>
    </message>
    <message>
        <source>more than the %2 heights of the grid</source>
        <translation>mehr als die %2 Höhen des Rasters</translation>
    </message>
    <message>
        <source>no grid file</source>
        <translation>keine Rasterdatei</translation>
    </message>
    <message>
        <source>no cell of the grids holds a height</source>
        <translation>keine Zelle der Raster enthält eine Höhe</translation>
    </message>
    <message>
        <source>not enough memory for the grids</source>
        <translation>nicht genug Speicher für die Raster</translation>
    </message>
    <message>
        <source>no column &quot;positions&quot; of points gives the positions</source>
        <translation>keine Spalte &quot;positions&quot; der Punkte gibt die Positionen</translation>
    </message>
    <message>
        <source>two columns would make the field %2</source>
        <translation>zwei Spalten ergäben das Feld %2</translation>
    </message>
    <message>
        <source>not enough memory for the points of the files</source>
        <translation>nicht genug Speicher für die Punkte der Dateien</translation>
    </message>
    <message>
        <source>no building to triangulate</source>
        <translation>kein Gebäude zu triangulieren</translation>
    </message>
    <message>
        <source>not enough memory for the building model</source>
        <translation>nicht genug Speicher für das Gebäudemodell</translation>
    </message>
    <message>
        <source>%2 footprints could not be triangulated (crossing outlines)</source>
        <translation>%2 Grundrisse konnten nicht trianguliert werden (sich kreuzende Umrisse)</translation>
    </message>
    <message>
        <source>%2 rings could not be triangulated (no area or crossing)</source>
        <translation>%2 Ringe konnten nicht trianguliert werden (keine Fläche oder Kreuzung)</translation>
    </message>
</context>
<context>
    <name>Marivolt::DGMConverter</name>
    <message>
        <source>Problems with data conversion</source>
        <translation>Problems with data conversion</translation>
    </message>
</context>
</TS>
