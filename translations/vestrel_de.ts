<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ExternalPlayer</name>
    <message>
        <source>No player is set.</source>
        <translation>Kein Player ist eingestellt.</translation>
    </message>
    <message>
        <source>The channel has no address.</source>
        <translation>Der Sender hat keine Adresse.</translation>
    </message>
    <message>
        <source>The address starts with &quot;-&quot;: %1 would read it as an option.</source>
        <translation>Die Adresse beginnt mit „-“: %1 würde sie als Option lesen.</translation>
    </message>
    <message>
        <source>The player &quot;%1&quot; was not found.</source>
        <translation>Der Player „%1“ wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The player &quot;%1&quot; is not an executable file.</source>
        <translation>Der Player „%1“ ist keine ausführbare Datei.</translation>
    </message>
    <message>
        <source>The player &quot;%1&quot; could not be started: %2</source>
        <translation>Der Player „%1“ konnte nicht gestartet werden: %2</translation>
    </message>
</context>
<context>
    <name>PluginDialogs</name>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>PluginsMenu</name>
    <message numerus="yes">
        <source>Plug-ins reloaded: %n loaded.</source>
        <translation>
            <numerusform>Plug-ins neu geladen: %n geladen.</numerusform>
            <numerusform>Plug-ins neu geladen: %n geladen.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 failed in %2:
%3</source>
        <translation>%1 ist in %2 fehlgeschlagen:
%3</translation>
    </message>
    <message>
        <source>Nothing has been logged yet (%1).</source>
        <translation>Noch nichts protokolliert (%1).</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>(failed)</source>
        <translation>(fehlgeschlagen)</translation>
    </message>
    <message>
        <source>Reload plug-ins</source>
        <translation>Plug-ins neu laden</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erledigt</translation>
    </message>
    <message>
        <source>Plug-ins reloaded; these could not be loaded:</source>
        <translation>Plug-ins neu geladen; diese ließen sich nicht laden:</translation>
    </message>
    <message>
        <source>Plug-in log</source>
        <translation>Plug-in-Protokoll</translation>
    </message>
</context>
<context>
    <name>vestrel</name>
    <message numerus="yes">
        <source>%Ln channel</source>
        <translation>
            <numerusform>%Ln Sender</numerusform>
            <numerusform>%Ln Sender</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln channels</source>
        <translation>
            <numerusform>%Ln Sender</numerusform>
            <numerusform>%Ln Sender</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln group</source>
        <translation>
            <numerusform>%Ln Gruppe</numerusform>
            <numerusform>%Ln Gruppen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln groups</source>
        <translation>
            <numerusform>%Ln Gruppe</numerusform>
            <numerusform>%Ln Gruppen</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 und %2</translation>
    </message>
</context>
<context>
    <name>vestrel::AddChannelDialog</name>
    <message>
        <source>Visible channel name</source>
        <translation>Angezeigter Sendername</translation>
    </message>
    <message>
        <source>Unique channel identifier</source>
        <translation>Eindeutige Senderkennung</translation>
    </message>
    <message>
        <source>Internal EPG name if different</source>
        <translation>Interner EPG-Name, falls abweichend</translation>
    </message>
    <message>
        <source>Channel logo URL</source>
        <translation>Adresse des Senderlogos</translation>
    </message>
    <message>
        <source>Country code (ISO 3166-1 alpha-2)</source>
        <translation>Ländercode (ISO 3166-1 alpha-2)</translation>
    </message>
    <message>
        <source>Channel language</source>
        <translation>Sprache des Senders</translation>
    </message>
    <message>
        <source>Electronic Program Guide URL</source>
        <translation>Adresse der elektronischen Programmzeitschrift (EPG)</translation>
    </message>
    <message>
        <source>Recording ID</source>
        <translation>Aufnahmekennung</translation>
    </message>
    <message>
        <source>Channel number</source>
        <translation>Sendernummer</translation>
    </message>
    <message>
        <source>Streaming URL of the channel</source>
        <translation>Stream-Adresse des Senders</translation>
    </message>
    <message>
        <source>Add/Edit Channel</source>
        <translation>Sender hinzufügen/bearbeiten</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message numerus="yes">
        <source>Set for all %n channels</source>
        <translation>
            <numerusform>Für alle %n Sender setzen</numerusform>
            <numerusform>Für alle %n Sender setzen</numerusform>
        </translation>
    </message>
    <message>
        <source>(differs: kept as it is)</source>
        <translation>(unterschiedlich: bleibt, wie es ist)</translation>
    </message>
</context>
<context>
    <name>vestrel::CommandLine</name>
    <message>
        <source>Usage: vestrel [OPTION...] [FILE]
An editor for IPTV channel playlists (extended M3U, M3U8 and JSON).

  FILE           open the playlist FILE in the editor
                 (or an http(s):// or xtream+http(s)://USER:PASSWORD@HOST address)
  --no-plugins   start without loading any plug-in
  -h, --help     show this text and exit
  --version      print the version and exit
</source>
        <translation>Aufruf: vestrel [OPTION …] [DATEI]
Ein Editor für IPTV-Senderlisten (erweitertes M3U, M3U8 und JSON).

  DATEI          die Wiedergabeliste DATEI im Editor öffnen
                 (oder eine Adresse http(s):// bzw. xtream+http(s)://BENUTZER:PASSWORT@HOST)
  --no-plugins   starten, ohne Plug-ins zu laden
  -h, --help     diesen Text zeigen und beenden
  --version      die Version ausgeben und beenden
</translation>
    </message>
    <message>
        <source>Try &quot;vestrel --help&quot; for the options.</source>
        <translation>„vestrel --help“ zeigt die Optionen.</translation>
    </message>
    <message>
        <source>option &quot;%1&quot; needs a value</source>
        <translation>Option „%1“ braucht einen Wert</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot;</source>
        <translation>unbekannte Option „%1“</translation>
    </message>
    <message>
        <source>one FILE at a time: &quot;%1&quot; and &quot;%2&quot; are named</source>
        <translation>nur eine DATEI auf einmal: „%1“ und „%2“ sind angegeben</translation>
    </message>
</context>
<context>
    <name>vestrel::ConfigWindow</name>
    <message>
        <source>Import Plugin</source>
        <translation>Plug-in importieren</translation>
    </message>
    <message>
        <source>General settings:</source>
        <translation>Allgemeine Einstellungen:</translation>
    </message>
    <message>
        <source>Enable dark mode</source>
        <translation>Dunkles Design verwenden</translation>
    </message>
    <message>
        <source>Ticked, every line of an M3U playlist is kept when it is opened and saved: option lines (#EXTVLCOPT, #KODIPROP, ...), comments, the header and each channel line as written. Unticked, a save writes plain M3U: the channel fields and the guide addresses only, and asks first when that would drop lines.</source>
        <translation>Angehakt bleibt beim Öffnen und Speichern jede Zeile einer M3U-Wiedergabeliste erhalten: Optionszeilen (#EXTVLCOPT, #KODIPROP, …), Kommentare, der Kopf und jede Senderzeile, wie sie geschrieben ist. Nicht angehakt schreibt das Speichern einfaches M3U: nur die Senderfelder und die EPG-Adressen, und es fragt vorher, wenn dabei Zeilen verloren gingen.</translation>
    </message>
    <message>
        <source>Plugins:</source>
        <translation>Plug-ins:</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Settings of %1</source>
        <translation>Einstellungen von %1</translation>
    </message>
    <message>
        <source>Install Plugin</source>
        <translation>Plug-in installieren</translation>
    </message>
    <message>
        <source>Keep every line of M3U playlists (unticked: plain M3U, channel fields only)</source>
        <translation>Jede Zeile von M3U-Wiedergabelisten behalten (nicht angehakt: einfaches M3U, nur Senderfelder)</translation>
    </message>
    <message>
        <source>Reload plug-ins</source>
        <translation>Plug-ins neu laden</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erledigt</translation>
    </message>
    <message numerus="yes">
        <source>Plug-ins reloaded: %n found.</source>
        <translation>
            <numerusform>Plug-ins neu geladen: %n gefunden.</numerusform>
            <numerusform>Plug-ins neu geladen: %n gefunden.</numerusform>
        </translation>
    </message>
    <message>
        <source>Plug-ins reloaded; these could not be loaded:</source>
        <translation>Plug-ins neu geladen; diese ließen sich nicht laden:</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>none found: install mpv or VLC, or name your player</source>
        <translation>keiner gefunden: installieren Sie mpv oder VLC oder nennen Sie Ihren Player</translation>
    </message>
    <message>
        <source>The program &quot;Play in player&quot; (Ctrl+Shift+Enter) starts with the channel&apos;s address, with options of its own if you like, e.g. mpv --fs. Empty: the first of mpv, vlc, celluloid and xdg-open found.</source>
        <translation>Das Programm, das „Im Player abspielen“ (Strg+Umschalt+Eingabe) mit der Adresse des Senders startet, auf Wunsch mit eigenen Optionen, z. B. mpv --fs. Leer: das erste von mpv, vlc, celluloid und xdg-open, das gefunden wird.</translation>
    </message>
    <message>
        <source>Player command</source>
        <translation>Player-Befehl</translation>
    </message>
</context>
<context>
    <name>vestrel::DropDownMenuPopup</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Zurück</translation>
    </message>
    <message>
        <source>Close Menu</source>
        <translation>Menü schließen</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
</context>
<context>
    <name>vestrel::EditorCustomQListItems</name>
    <message>
        <source>Notice</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>%1 moved to %2 — Ctrl+Z undoes</source>
        <translation>%1 nach %2 verschoben — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>Group name</source>
        <translation>Name der Gruppe</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>New Group</source>
        <translation>Neue Gruppe</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Rename group</source>
        <translation>Gruppe umbenennen</translation>
    </message>
</context>
<context>
    <name>vestrel::EditorGuides</name>
    <message>
        <source>(no title)</source>
        <translation>(ohne Titel)</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>This playlist names no programme guide.
Add its address in Guides (Ctrl+G), or load a guide file.</source>
        <translation>Diese Wiedergabeliste nennt keine Programmzeitschrift.
Tragen Sie ihre Adresse unter EPG (Strg+G) ein oder laden Sie eine EPG-Datei.</translation>
    </message>
    <message>
        <source>Load guide file</source>
        <translation>EPG-Datei laden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Loading guides</source>
        <translation>EPG wird geladen</translation>
    </message>
    <message>
        <source>Reading guide %1 of %2:
%3</source>
        <translation>EPG %1 von %2 wird gelesen:
%3</translation>
    </message>
    <message>
        <source>Reading the guide
%1</source>
        <translation>EPG wird gelesen
%1</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Loading the guides was cancelled</source>
        <translation>Das Laden des EPG wurde abgebrochen</translation>
    </message>
    <message>
        <source>%1 — %2 of %3 channels have a guide</source>
        <translation>%1 — %2 von %3 Sendern haben einen EPG</translation>
    </message>
    <message>
        <source>1 guide: %1 channels, %2 programmes</source>
        <translation>1 EPG: %1 Sender, %2 Sendungen</translation>
    </message>
    <message>
        <source>%1 guides: %2 channels, %3 programmes</source>
        <translation>%1 EPGs: %2 Sender, %3 Sendungen</translation>
    </message>
    <message>
        <source>Next: %1 %2</source>
        <translation>Danach: %1 %2</translation>
    </message>
    <message>
        <source>Nothing in the guide now</source>
        <translation>Jetzt nichts im EPG</translation>
    </message>
    <message>
        <source>Guide: this channel has no tvg-id</source>
        <translation>EPG: dieser Sender hat keine tvg-id</translation>
    </message>
    <message>
        <source>Guide: no channel &quot;%1&quot; in the loaded guides</source>
        <translation>EPG: kein Sender „%1“ in den geladenen EPGs</translation>
    </message>
    <message>
        <source>Guide channel: %1</source>
        <translation>EPG-Sender: %1</translation>
    </message>
    <message>
        <source>Now: %1 %2</source>
        <translation>Jetzt: %1 %2</translation>
    </message>
    <message>
        <source>Now: nothing</source>
        <translation>Jetzt: nichts</translation>
    </message>
    <message>
        <source>Next: nothing</source>
        <translation>Danach: nichts</translation>
    </message>
    <message>
        <source>Time shift: %1 h</source>
        <translation>Zeitversatz: %1 h</translation>
    </message>
    <message>
        <source>guide: %1 of %2</source>
        <translation>EPG: %1 von %2</translation>
    </message>
    <message>
        <source>%1 without</source>
        <translation>%1 ohne</translation>
    </message>
    <message>
        <source>showing &quot;No guide&quot;</source>
        <translation>zeigt „Ohne EPG“</translation>
    </message>
    <message>
        <source>Load a programme guide first (Guides, Ctrl+G).</source>
        <translation>Laden Sie zuerst eine Programmzeitschrift (EPG, Strg+G).</translation>
    </message>
    <message>
        <source>Showing the channels without a guide</source>
        <translation>Die Sender ohne EPG werden gezeigt</translation>
    </message>
    <message>
        <source>Showing every channel</source>
        <translation>Alle Sender werden gezeigt</translation>
    </message>
    <message>
        <source>Match tvg-id</source>
        <translation>tvg-id zuordnen</translation>
    </message>
    <message>
        <source>Every channel here has a guide already.</source>
        <translation>Jeder Sender hier hat schon einen EPG.</translation>
    </message>
    <message>
        <source>No guide channel fits the names of the %1 channels without a guide.</source>
        <translation>Kein EPG-Sender passt zu den Namen der %1 Sender ohne EPG.</translation>
    </message>
    <message>
        <source>%1 names fit several guide channels.</source>
        <translation>%1 Namen passen zu mehreren EPG-Sendern.</translation>
    </message>
    <message>
        <source>tvg-ids found by the channels&apos; names for %1 of %2 channels without a guide. Untick what is wrong; names that fit several guide channels are left alone.</source>
        <translation>Über die Sendernamen gefundene tvg-ids für %1 von %2 Sendern ohne EPG. Entfernen Sie den Haken bei Falschem; Namen, die zu mehreren EPG-Sendern passen, bleiben unverändert.</translation>
    </message>
    <message>
        <source>%1  →  %2</source>
        <translation>%1  →  %2</translation>
    </message>
    <message>
        <source>%1  →  %2 (was %3)</source>
        <translation>%1  →  %2 (bisher %3)</translation>
    </message>
    <message>
        <source>%1: fits %2 — left alone</source>
        <translation>%1: passt zu %2 — bleibt unverändert</translation>
    </message>
    <message>
        <source>Tick all</source>
        <translation>Alle anhaken</translation>
    </message>
    <message>
        <source>Untick all</source>
        <translation>Alle abhaken</translation>
    </message>
    <message>
        <source>Write ticked</source>
        <translation>Angehakte schreiben</translation>
    </message>
    <message>
        <source>No tvg-id written</source>
        <translation>Keine tvg-id geschrieben</translation>
    </message>
    <message>
        <source>1 tvg-id written — Ctrl+Z undoes</source>
        <translation>1 tvg-id geschrieben — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>%1 tvg-ids written — Ctrl+Z undoes</source>
        <translation>%1 tvg-ids geschrieben — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>Select the channels or groups to shift first.</source>
        <translation>Wählen Sie zuerst die Sender oder Gruppen aus, die versetzt werden sollen.</translation>
    </message>
    <message>
        <source>Time shift (tvg-shift) in hours for 1 channel: the guide&apos;s programmes move by this much on them (negative: earlier).</source>
        <translation>Zeitversatz (tvg-shift) in Stunden für 1 Sender: die Sendungen des EPG verschieben sich bei ihm um so viel (negativ: früher).</translation>
    </message>
    <message>
        <source>Time shift (tvg-shift) in hours for %1 channels: the guide&apos;s programmes move by this much on them (negative: earlier).</source>
        <translation>Zeitversatz (tvg-shift) in Stunden für %1 Sender: die Sendungen des EPG verschieben sich bei ihnen um so viel (negativ: früher).</translation>
    </message>
    <message>
        <source> h</source>
        <translation> h</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Time shift</source>
        <translation>Zeitversatz</translation>
    </message>
    <message>
        <source>Time shift %1 h on 1 channel — Ctrl+Z undoes</source>
        <translation>Zeitversatz %1 h bei 1 Sender — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>Time shift %1 h on %2 channels — Ctrl+Z undoes</source>
        <translation>Zeitversatz %1 h bei %2 Sendern — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>The time shift was that already</source>
        <translation>Der Zeitversatz war schon so</translation>
    </message>
</context>
<context>
    <name>vestrel::EditorListModel</name>
    <message>
        <source>, up one level</source>
        <translation>, eine Ebene höher</translation>
    </message>
    <message numerus="yes">
        <source>, group, %n channel</source>
        <translation>
            <numerusform>, Gruppe, %n Sender</numerusform>
            <numerusform>, Gruppe, %n Sender</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, group, %n channels</source>
        <translation>
            <numerusform>, Gruppe, %n Sender</numerusform>
            <numerusform>, Gruppe, %n Sender</numerusform>
        </translation>
    </message>
    <message>
        <source>, channel</source>
        <translation>, Sender</translation>
    </message>
    <message>
        <source>, selected</source>
        <translation>, ausgewählt</translation>
    </message>
</context>
<context>
    <name>vestrel::EditorMainWindow</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Error loading file: %1</source>
        <translation>Fehler beim Laden der Datei: %1</translation>
    </message>
    <message>
        <source>This playlist is empty.

Add a group or a channel with the + button (Insert),
or import a playlist into it (Ctrl+O).</source>
        <translation>Diese Wiedergabeliste ist leer.

Fügen Sie mit der Schaltfläche + (Einfg) eine Gruppe oder einen Sender hinzu
oder importieren Sie eine Wiedergabeliste hinein (Strg+O).</translation>
    </message>
    <message>
        <source>%1 changed the playlist — Ctrl+Z undoes</source>
        <translation>%1 hat die Wiedergabeliste geändert — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>%1 changed nothing</source>
        <translation>%1 hat nichts geändert</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>No items selected.</source>
        <translation>Keine Einträge ausgewählt.</translation>
    </message>
    <message>
        <source>%1 removed — Ctrl+Z undoes</source>
        <translation>%1 entfernt — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>Select type:</source>
        <translation>Art auswählen:</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Sender</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Add Item</source>
        <translation>Eintrag hinzufügen</translation>
    </message>
    <message>
        <source>Reading %1...</source>
        <translation>%1 wird gelesen …</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen …</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>Datei auswählen</translation>
    </message>
    <message>
        <source>Unsupported file type: %1</source>
        <translation>Nicht unterstützter Dateityp: %1</translation>
    </message>
    <message>
        <source>Invalid file structure.</source>
        <translation>Ungültiger Aufbau der Datei.</translation>
    </message>
    <message>
        <source>Nothing imported: %1 has no groups or channels</source>
        <translation>Nichts importiert: %1 enthält keine Gruppen oder Sender</translation>
    </message>
    <message>
        <source>%1 imported</source>
        <translation>%1 importiert</translation>
    </message>
    <message>
        <source> (%1 in all)</source>
        <translation> (%1 insgesamt)</translation>
    </message>
    <message>
        <source>%1 — Ctrl+Z undoes</source>
        <translation>%1 — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>Unsupported extension: %1</source>
        <translation>Nicht unterstützte Dateiendung: %1</translation>
    </message>
    <message>
        <source>the option lines of its channels (#EXTVLCOPT, #KODIPROP, ...) and the comments after their addresses</source>
        <translation>die Optionszeilen ihrer Sender (#EXTVLCOPT, #KODIPROP, …) und die Kommentare hinter ihren Adressen</translation>
    </message>
    <message>
        <source>the header&apos;s data beyond the guide addresses</source>
        <translation>die Angaben des Kopfes außer den EPG-Adressen</translation>
    </message>
    <message>
        <source>Plain save</source>
        <translation>Einfach speichern</translation>
    </message>
    <message>
        <source>A plain save of %1 drops %2.
Keep them?</source>
        <translation>Einfaches Speichern von %1 verwirft %2.
Behalten?</translation>
    </message>
    <message>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <source>Keep them</source>
        <translation>Behalten</translation>
    </message>
    <message>
        <source>Save plain</source>
        <translation>Einfach speichern</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erledigt</translation>
    </message>
    <message>
        <source>File saved in:
%1</source>
        <translation>Datei gespeichert in:
%1</translation>
    </message>
    <message>
        <source>File saved to:
%1</source>
        <translation>Datei gespeichert unter:
%1</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>%1 has unsaved changes.
Save them before closing?</source>
        <translation>%1 hat ungespeicherte Änderungen.
Vor dem Schließen speichern?</translation>
    </message>
    <message>
        <source>The playlist</source>
        <translation>Die Wiedergabeliste</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>All Items</source>
        <translation>Alle Einträge</translation>
    </message>
    <message>
        <source>All Channels</source>
        <translation>Alle Sender</translation>
    </message>
    <message>
        <source>All Groups</source>
        <translation>Alle Gruppen</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>Unselect</source>
        <translation>Abwählen</translation>
    </message>
    <message>
        <source>Select/Unselect items</source>
        <translation>Einträge aus-/abwählen</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Copy/Move items</source>
        <translation>Einträge kopieren/verschieben</translation>
    </message>
    <message>
        <source>Insert, Ctrl+N</source>
        <translation>Einfg, Strg+N</translation>
    </message>
    <message>
        <source>Add a group or a channel</source>
        <translation>Eine Gruppe oder einen Sender hinzufügen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Entf</translation>
    </message>
    <message>
        <source>Remove the selected items</source>
        <translation>Die ausgewählten Einträge entfernen</translation>
    </message>
    <message>
        <source>Ctrl+M</source>
        <translation>Strg+M</translation>
    </message>
    <message>
        <source>Copy or move the selected items</source>
        <translation>Die ausgewählten Einträge kopieren oder verschieben</translation>
    </message>
    <message>
        <source>Ctrl+Shift+A</source>
        <translation>Strg+Umschalt+A</translation>
    </message>
    <message>
        <source>Select or unselect items</source>
        <translation>Einträge aus- oder abwählen</translation>
    </message>
    <message>
        <source>Ctrl+A</source>
        <translation>Strg+A</translation>
    </message>
    <message>
        <source>Select every item of the level</source>
        <translation>Alle Einträge der Ebene auswählen</translation>
    </message>
    <message>
        <source>Ctrl+Up</source>
        <translation>Strg+Hoch</translation>
    </message>
    <message>
        <source>Move the selected items up</source>
        <translation>Die ausgewählten Einträge nach oben schieben</translation>
    </message>
    <message>
        <source>Ctrl+Down</source>
        <translation>Strg+Runter</translation>
    </message>
    <message>
        <source>Move the selected items down</source>
        <translation>Die ausgewählten Einträge nach unten schieben</translation>
    </message>
    <message>
        <source>Ctrl+T</source>
        <translation>Strg+T</translation>
    </message>
    <message>
        <source>Switch the theme</source>
        <translation>Das Design wechseln</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Strg+P</translation>
    </message>
    <message>
        <source>Plug-ins</source>
        <translation>Plug-ins</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Strg+O</translation>
    </message>
    <message>
        <source>Import a playlist into this level</source>
        <translation>Eine Wiedergabeliste in diese Ebene importieren</translation>
    </message>
    <message>
        <source>Ctrl+G</source>
        <translation>Strg+G</translation>
    </message>
    <message>
        <source>F5, Ctrl+R</source>
        <translation>F5, Strg+R</translation>
    </message>
    <message>
        <source>Refresh from the source, keeping your edits</source>
        <translation>Aus der Quelle aktualisieren, Ihre Änderungen bleiben</translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation>Strg+L</translation>
    </message>
    <message>
        <source>Link the playlist to its source address</source>
        <translation>Die Wiedergabeliste mit ihrer Quelladresse verknüpfen</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Strg+S</translation>
    </message>
    <message>
        <source>Ctrl+Shift+S</source>
        <translation>Strg+Umschalt+S</translation>
    </message>
    <message>
        <source>Save as another file</source>
        <translation>Als andere Datei speichern</translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation>Strg+E</translation>
    </message>
    <message>
        <source>Edit the selected channel (several: set for all)</source>
        <translation>Den ausgewählten Sender bearbeiten (mehrere: für alle setzen)</translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <translation>Strg+F</translation>
    </message>
    <message>
        <source>Search this level</source>
        <translation>In dieser Ebene suchen</translation>
    </message>
    <message>
        <source>Ctrl+Shift+F</source>
        <translation>Strg+Umschalt+F</translation>
    </message>
    <message>
        <source>Search everywhere</source>
        <translation>Überall suchen</translation>
    </message>
    <message>
        <source>Escape</source>
        <translation>Esc</translation>
    </message>
    <message>
        <source>Clear and close the search</source>
        <translation>Die Suche leeren und schließen</translation>
    </message>
    <message>
        <source>Up, Down, Page Up, Page Down, Home, End</source>
        <translation>Hoch, Runter, Bild auf, Bild ab, Pos1, Ende</translation>
    </message>
    <message>
        <source>Move the current row (the framed one)</source>
        <translation>Die aktuelle (umrahmte) Zeile bewegen</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Leertaste</translation>
    </message>
    <message>
        <source>Select or unselect the current row</source>
        <translation>Die aktuelle Zeile aus- oder abwählen</translation>
    </message>
    <message>
        <source>Shift+arrows, Shift+click</source>
        <translation>Umschalt+Pfeiltasten, Umschalt+Klick</translation>
    </message>
    <message>
        <source>Select the rows from the current one</source>
        <translation>Die Zeilen ab der aktuellen auswählen</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Eingabe</translation>
    </message>
    <message>
        <source>Open the current group or edit the current channel (in the search: the match found)</source>
        <translation>Aktuelle Gruppe öffnen oder aktuellen Sender bearbeiten (in der Suche: den Treffer)</translation>
    </message>
    <message>
        <source>Backspace</source>
        <translation>Rücktaste</translation>
    </message>
    <message>
        <source>Back to the level above</source>
        <translation>Zurück zur Ebene darüber</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Strg+Z</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Ctrl+Shift+Z, Ctrl+Y</source>
        <translation>Strg+Umschalt+Z, Strg+Y</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Strg+W</translation>
    </message>
    <message>
        <source>Close the playlist, back to the start screen</source>
        <translation>Die Wiedergabeliste schließen, zurück zum Startbildschirm</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Strg+Q</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Hold a row, drag</source>
        <translation>Zeile halten, ziehen</translation>
    </message>
    <message>
        <source>Move it (a selected row: the selection); onto a group: into it</source>
        <translation>Sie verschieben (eine ausgewählte Zeile: die Auswahl); auf eine Gruppe: hinein</translation>
    </message>
    <message>
        <source>Escape while dragging</source>
        <translation>Esc beim Ziehen</translation>
    </message>
    <message>
        <source>Put the rows back</source>
        <translation>Die Zeilen zurücklegen</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>This list</source>
        <translation>Diese Liste</translation>
    </message>
    <message>
        <source>Add (Insert, Ctrl+N)</source>
        <translation>Hinzufügen (Einfg, Strg+N)</translation>
    </message>
    <message>
        <source>Remove (Delete)</source>
        <translation>Entfernen (Entf)</translation>
    </message>
    <message>
        <source>Copy/Move (Ctrl+M)</source>
        <translation>Kopieren/Verschieben (Strg+M)</translation>
    </message>
    <message>
        <source>Select/Unselect (Ctrl+Shift+A)</source>
        <translation>Aus-/Abwählen (Strg+Umschalt+A)</translation>
    </message>
    <message>
        <source>Move up (Ctrl+Up)</source>
        <translation>Nach oben (Strg+Hoch)</translation>
    </message>
    <message>
        <source>Move down (Ctrl+Down)</source>
        <translation>Nach unten (Strg+Runter)</translation>
    </message>
    <message>
        <source>Theme (Ctrl+T)</source>
        <translation>Design (Strg+T)</translation>
    </message>
    <message>
        <source>Plug-ins (Ctrl+P)</source>
        <translation>Plug-ins (Strg+P)</translation>
    </message>
    <message>
        <source>Import (Ctrl+O)</source>
        <translation>Importieren (Strg+O)</translation>
    </message>
    <message>
        <source>Save as (Ctrl+Shift+S); Save (Ctrl+S); Close the playlist (Ctrl+W)</source>
        <translation>Speichern unter (Strg+Umschalt+S); Speichern (Strg+S); Wiedergabeliste schließen (Strg+W)</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Copy/Move</source>
        <translation>Kopieren/Verschieben</translation>
    </message>
    <message>
        <source>Select/Unselect</source>
        <translation>Aus-/Abwählen</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <source>No channels selected.</source>
        <translation>Keine Sender ausgewählt.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Keyboard shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Plugins</source>
        <translation>Plug-ins</translation>
    </message>
    <message>
        <source>Playlist</source>
        <translation>Wiedergabeliste</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Datei speichern</translation>
    </message>
    <message>
        <source>Refresh from the source (F5, Ctrl+R)</source>
        <translation>Aus der Quelle aktualisieren (F5, Strg+R)</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Save refused</source>
        <translation>Speichern abgelehnt</translation>
    </message>
    <message>
        <source>Guides: the playlist&apos;s programme guide addresses, loading guides</source>
        <translation>EPG: die Adressen der Programmzeitschriften der Wiedergabeliste, EPG laden</translation>
    </message>
    <message>
        <source>Ctrl+Shift+G</source>
        <translation>Strg+Umschalt+G</translation>
    </message>
    <message>
        <source>Load the playlist&apos;s programme guides</source>
        <translation>Die Programmzeitschriften der Wiedergabeliste laden</translation>
    </message>
    <message>
        <source>Ctrl+Shift+N</source>
        <translation>Strg+Umschalt+N</translation>
    </message>
    <message>
        <source>&quot;No guide&quot;: only the channels the loaded guides lack (again: every channel)</source>
        <translation>„Ohne EPG“: nur die Sender, die den geladenen EPGs fehlen (noch einmal: alle Sender)</translation>
    </message>
    <message>
        <source>Ctrl+Shift+H</source>
        <translation>Strg+Umschalt+H</translation>
    </message>
    <message>
        <source>Time shift (tvg-shift) of the selected channels or groups</source>
        <translation>Zeitversatz (tvg-shift) der ausgewählten Sender oder Gruppen</translation>
    </message>
    <message>
        <source>Ctrl+Shift+M</source>
        <translation>Strg+Umschalt+M</translation>
    </message>
    <message>
        <source>Match tvg-ids to the loaded guides by the channels&apos; names</source>
        <translation>tvg-ids über die Sendernamen den geladenen EPGs zuordnen</translation>
    </message>
    <message>
        <source>Ctrl+Enter</source>
        <translation>Strg+Eingabe</translation>
    </message>
    <message>
        <source>Play the current channel in the preview</source>
        <translation>Den aktuellen Sender in der Vorschau abspielen</translation>
    </message>
    <message>
        <source>Ctrl+Shift+Enter</source>
        <translation>Strg+Umschalt+Eingabe</translation>
    </message>
    <message>
        <source>Play the current channel in your player</source>
        <translation>Den aktuellen Sender in Ihrem Player abspielen</translation>
    </message>
</context>
<context>
    <name>vestrel::EditorRowDelegate</name>
    <message>
        <source>Channels:%1</source>
        <translation>Sender:%1</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>Ohne Namen</translation>
    </message>
    <message>
        <source>The stream played at its last play or check.</source>
        <translation>Der Stream lief beim letzten Abspielen oder Prüfen.</translation>
    </message>
    <message>
        <source>The stream failed at its last play or check.</source>
        <translation>Der Stream versagte beim letzten Abspielen oder Prüfen.</translation>
    </message>
</context>
<context>
    <name>vestrel::FileDialog</name>
    <message>
        <source>Locations</source>
        <translation>Orte</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Zuletzt verwendet</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Filename</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>File type</source>
        <translation>Dateityp</translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>it could not be created</source>
        <translation>er ließ sich nicht anlegen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Could not create the folder &quot;%1&quot; in %2: %3</source>
        <translation>Der Ordner „%1“ ließ sich in %2 nicht anlegen: %3</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Persönlicher Ordner</translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation>Schreibtisch</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Dokumente</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>New folder %1</source>
        <translation>Neuer Ordner %1</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>Datei auswählen</translation>
    </message>
</context>
<context>
    <name>vestrel::GroupRulesEditor</name>
    <message>
        <source>Rules for groups that are new upstream, applied on every refresh. A pattern is a group&apos;s title with * for any text and ? for one character (case is ignored; subgroups read &quot;Group/Subgroup&quot;). The first rule that fits decides.</source>
        <translation>Regeln für Gruppen, die in der Quelle neu sind, angewandt bei jeder Aktualisierung. Ein Muster ist der Titel einer Gruppe mit * für beliebigen Text und ? für ein Zeichen (Groß- und Kleinschreibung zählt nicht; Untergruppen lauten „Gruppe/Untergruppe“). Die erste passende Regel entscheidet.</translation>
    </message>
    <message>
        <source>No rules: new groups are added as the provider names them.</source>
        <translation>Keine Regeln: neue Gruppen kommen so hinzu, wie der Anbieter sie nennt.</translation>
    </message>
    <message>
        <source>Add rule</source>
        <translation>Regel hinzufügen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Group pattern, e.g. Adult*</source>
        <translation>Gruppenmuster, z. B. Adult*</translation>
    </message>
    <message>
        <source>Group pattern</source>
        <translation>Gruppenmuster</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Put into</source>
        <translation>Einordnen in</translation>
    </message>
    <message>
        <source>What happens to the new group</source>
        <translation>Was mit der neuen Gruppe geschieht</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>Group to put it into</source>
        <translation>Zielgruppe</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Remove rule</source>
        <translation>Regel entfernen</translation>
    </message>
    <message>
        <source>The rule for &quot;%1&quot; needs the group to put new groups into.</source>
        <translation>Die Regel für „%1“ braucht die Gruppe, in die neue Gruppen eingeordnet werden.</translation>
    </message>
</context>
<context>
    <name>vestrel::GroupSelector</name>
    <message>
        <source>Top-level</source>
        <translation>Oberste Ebene</translation>
    </message>
    <message>
        <source>Destination group</source>
        <translation>Zielgruppe</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Select Destination Group</source>
        <translation>Zielgruppe auswählen</translation>
    </message>
    <message>
        <source>the top level</source>
        <translation>die oberste Ebene</translation>
    </message>
    <message>
        <source>(no name)</source>
        <translation>(ohne Namen)</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>%1 moved to %2 — Ctrl+Z undoes</source>
        <translation>%1 nach %2 verschoben — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>%1 copied to %2 — Ctrl+Z undoes</source>
        <translation>%1 nach %2 kopiert — Strg+Z macht es rückgängig</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>No items selected.</source>
        <translation>Keine Einträge ausgewählt.</translation>
    </message>
</context>
<context>
    <name>vestrel::GuidesEditor</name>
    <message>
        <source>Programme guide (XMLTV) addresses or files, in the order they are tried. Double-click one to edit it.</source>
        <translation>Adressen oder Dateien der Programmzeitschrift (XMLTV), in der Reihenfolge, in der sie versucht werden. Doppelklick auf eine bearbeitet sie.</translation>
    </message>
    <message>
        <source>Guide addresses</source>
        <translation>EPG-Adressen</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Guides</source>
        <translation>EPG</translation>
    </message>
    <message>
        <source>Add address</source>
        <translation>Adresse hinzufügen</translation>
    </message>
    <message>
        <source>Remove address</source>
        <translation>Adresse entfernen</translation>
    </message>
    <message>
        <source>Move address up</source>
        <translation>Adresse nach oben</translation>
    </message>
    <message>
        <source>Move address down</source>
        <translation>Adresse nach unten</translation>
    </message>
    <message>
        <source>No guide is loaded.</source>
        <translation>Kein EPG ist geladen.</translation>
    </message>
    <message>
        <source>Loaded: %1</source>
        <translation>Geladen: %1</translation>
    </message>
    <message>
        <source>Load guides</source>
        <translation>EPG laden</translation>
    </message>
    <message>
        <source>Load guide file…</source>
        <translation>EPG-Datei laden …</translation>
    </message>
    <message>
        <source>Show every channel</source>
        <translation>Alle Sender zeigen</translation>
    </message>
    <message>
        <source>No guide</source>
        <translation>Ohne EPG</translation>
    </message>
    <message>
        <source>Time shift…</source>
        <translation>Zeitversatz …</translation>
    </message>
    <message>
        <source>Match tvg-id…</source>
        <translation>tvg-id zuordnen …</translation>
    </message>
</context>
<context>
    <name>vestrel::OpenAddressPopup</name>
    <message>
        <source>Open from address</source>
        <translation>Von Adresse öffnen</translation>
    </message>
    <message>
        <source>https://provider.example/get.php?… or xtream+https://USER:PASSWORD@HOST:PORT</source>
        <translation>https://provider.example/get.php?… oder xtream+https://BENUTZER:PASSWORT@HOST:PORT</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Xtream account</source>
        <translation>Xtream-Zugang</translation>
    </message>
    <message>
        <source>User-Agent</source>
        <translation>User-Agent</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Enter the address of a playlist.</source>
        <translation>Geben Sie die Adresse einer Wiedergabeliste ein.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no address: it must start with http://, https://, xtream+http:// or xtream+https:// (use &quot;Load M3U File&quot; for a file)</source>
        <translation>„%1“ ist keine Adresse: Sie muss mit http://, https://, xtream+http:// oder xtream+https:// beginnen (für eine Datei: „M3U-Datei laden“)</translation>
    </message>
    <message>
        <source>Enter the server of the account.</source>
        <translation>Geben Sie den Server des Zugangs ein.</translation>
    </message>
    <message>
        <source>Enter the user name of the account.</source>
        <translation>Geben Sie den Benutzernamen des Zugangs ein.</translation>
    </message>
    <message>
        <source>Enter the password of the account.</source>
        <translation>Geben Sie das Passwort des Zugangs ein.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no server address: write it as panel.example:8080 or http(s)://panel.example</source>
        <translation>„%1“ ist keine Serveradresse: Schreiben Sie sie als panel.example:8080 oder http(s)://panel.example</translation>
    </message>
</context>
<context>
    <name>vestrel::PathBar</name>
    <message>
        <source>Untitled</source>
        <translation>Unbenannt</translation>
    </message>
    <message>
        <source>(no name)</source>
        <translation>(ohne Namen)</translation>
    </message>
    <message>
        <source> (%1 with sub-groups)</source>
        <translation> (%1 mit Untergruppen)</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>%1 ausgewählt</translation>
    </message>
    <message>
        <source>%1 shown</source>
        <translation>%1 angezeigt</translation>
    </message>
    <message>
        <source>playlist: %1</source>
        <translation>Wiedergabeliste: %1</translation>
    </message>
</context>
<context>
    <name>vestrel::PlayActions</name>
    <message>
        <source>No channel to play: move to a channel or select one.</source>
        <translation>Kein Sender zum Abspielen: gehen Sie auf einen Sender oder wählen Sie einen aus.</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Play in player</source>
        <translation>Im Player abspielen</translation>
    </message>
    <message>
        <source>This channel has no address to play.</source>
        <translation>Dieser Sender hat keine Adresse zum Abspielen.</translation>
    </message>
    <message>
        <source>No player found (mpv, vlc, celluloid or xdg-open): name one as %1 in [%2] of config.cfg.</source>
        <translation>Kein Player gefunden (mpv, vlc, celluloid oder xdg-open): tragen Sie einen als %1 in [%2] der config.cfg ein.</translation>
    </message>
</context>
<context>
    <name>vestrel::PreviewPane</name>
    <message>
        <source>Close the preview</source>
        <translation>Die Vorschau schließen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>The stream did not start within %1 seconds.</source>
        <translation>Der Stream startete nicht innerhalb von %1 Sekunden.</translation>
    </message>
    <message>
        <source>The stream could not be played.</source>
        <translation>Der Stream ließ sich nicht abspielen.</translation>
    </message>
    <message>
        <source>Opening the stream…</source>
        <translation>Der Stream wird geöffnet …</translation>
    </message>
    <message>
        <source>Buffering…</source>
        <translation>Puffern …</translation>
    </message>
    <message>
        <source>The stream ended.</source>
        <translation>Der Stream ist zu Ende.</translation>
    </message>
    <message>
        <source>Stopped.</source>
        <translation>Angehalten.</translation>
    </message>
    <message>
        <source>The address: %1</source>
        <translation>Die Adresse: %1</translation>
    </message>
    <message>
        <source>Playing %1</source>
        <translation>Läuft %1</translation>
    </message>
</context>
<context>
    <name>vestrel::RefreshReview</name>
    <message>
        <source>(top level)</source>
        <translation>(oberste Ebene)</translation>
    </message>
    <message>
        <source>came back, with the edits it had</source>
        <translation>ist zurück, mit seinen früheren Änderungen</translation>
    </message>
    <message>
        <source>new upstream</source>
        <translation>neu in der Quelle</translation>
    </message>
    <message>
        <source>; its group was removed or is hidden by a rule</source>
        <translation>; seine Gruppe wurde entfernt oder durch eine Regel ausgeblendet</translation>
    </message>
    <message>
        <source>gone upstream: leaves the playlist, kept for its return</source>
        <translation>aus der Quelle verschwunden: verlässt die Wiedergabeliste, wird für seine Rückkehr aufbewahrt</translation>
    </message>
    <message>
        <source>several channels fit: pick one, or leave it as it is</source>
        <translation>mehrere Sender passen: Wählen Sie einen oder lassen Sie es, wie es ist</translation>
    </message>
    <message>
        <source>Added</source>
        <translation>Hinzugefügt</translation>
    </message>
    <message>
        <source>Gone</source>
        <translation>Verschwunden</translation>
    </message>
    <message>
        <source>Renamed upstream</source>
        <translation>In der Quelle umbenannt</translation>
    </message>
    <message>
        <source>Moved upstream</source>
        <translation>In der Quelle verschoben</translation>
    </message>
    <message>
        <source>Address changed</source>
        <translation>Adresse geändert</translation>
    </message>
    <message>
        <source>Ambiguous</source>
        <translation>Mehrdeutig</translation>
    </message>
    <message>
        <source>%1 channels from the provider before, %2 now; %3 gone, %4 came back.</source>
        <translation>%1 Sender vom Anbieter vorher, %2 jetzt; %3 verschwunden, %4 zurückgekehrt.</translation>
    </message>
    <message>
        <source>
More than %1 % of the channels are gone: check the source before accepting.</source>
        <translation>
Mehr als %1 % der Sender sind verschwunden: Prüfen Sie die Quelle, bevor Sie übernehmen.</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Sender</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Änderung</translation>
    </message>
    <message>
        <source>channel %1</source>
        <translation>Sender %1</translation>
    </message>
    <message>
        <source>Leave it as it is</source>
        <translation>So lassen, wie es ist</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>added %1</source>
        <translation>hinzugefügt %1</translation>
    </message>
    <message>
        <source>gone %1</source>
        <translation>verschwunden %1</translation>
    </message>
    <message>
        <source>renamed upstream %1</source>
        <translation>in der Quelle umbenannt %1</translation>
    </message>
    <message>
        <source>moved upstream %1</source>
        <translation>in der Quelle verschoben %1</translation>
    </message>
    <message>
        <source>address changed %1</source>
        <translation>Adresse geändert %1</translation>
    </message>
    <message>
        <source>ambiguous %1</source>
        <translation>mehrdeutig %1</translation>
    </message>
    <message>
        <source>Rules…</source>
        <translation>Regeln …</translation>
    </message>
    <message>
        <source>Hide new upstream groups or put them into a group of yours, on every refresh</source>
        <translation>Neue Gruppen der Quelle ausblenden oder in eine eigene Gruppe einordnen, bei jeder Aktualisierung</translation>
    </message>
</context>
<context>
    <name>vestrel::SearchBar</name>
    <message>
        <source>[group] %1  —  %2  ·  %3</source>
        <translation>[Gruppe] %1  —  %2  ·  %3</translation>
    </message>
    <message>
        <source>(top level)</source>
        <translation>(oberste Ebene)</translation>
    </message>
    <message numerus="yes">
        <source> (%n channel)</source>
        <translation>
            <numerusform> (%n Sender)</numerusform>
            <numerusform> (%n Sender)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> (%n channels)</source>
        <translation>
            <numerusform> (%n Sender)</numerusform>
            <numerusform> (%n Sender)</numerusform>
        </translation>
    </message>
    <message>
        <source>Search by name, tvg-id, group or URL</source>
        <translation>Nach Name, tvg-id, Gruppe oder Adresse suchen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Everywhere</source>
        <translation>Überall</translation>
    </message>
    <message>
        <source>Search the whole playlist, not only the level shown (Ctrl+Shift+F)</source>
        <translation>Die ganze Wiedergabeliste durchsuchen, nicht nur die gezeigte Ebene (Strg+Umschalt+F)</translation>
    </message>
    <message>
        <source>Matches</source>
        <translation>Treffer</translation>
    </message>
    <message>
        <source>Search results</source>
        <translation>Suchergebnisse</translation>
    </message>
    <message>
        <source>searching…</source>
        <translation>suche …</translation>
    </message>
    <message>
        <source>%1 found</source>
        <translation>%1 gefunden</translation>
    </message>
</context>
<context>
    <name>vestrel::SourceRefresh</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>%1
Nothing was changed.</source>
        <translation>%1
Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The playlist&apos;s refresh state cannot be read: %1</source>
        <translation>Der Aktualisierungsstand der Wiedergabeliste lässt sich nicht lesen: %1</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>This playlist is not linked to a source.
Link it to its address first (Ctrl+L), or open it from the address.</source>
        <translation>Diese Wiedergabeliste ist mit keiner Quelle verknüpft.
Verknüpfen Sie sie zuerst mit ihrer Adresse (Strg+L) oder öffnen Sie sie von der Adresse.</translation>
    </message>
    <message>
        <source>Cannot refresh: %1</source>
        <translation>Aktualisieren nicht möglich: %1</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>The playlist does not keep the password of
%1
Type it to refresh (it is kept until Vestrel quits).</source>
        <translation>Die Wiedergabeliste speichert das Passwort für
%1
nicht. Geben Sie es zum Aktualisieren ein (es bleibt bis zum Beenden von Vestrel erhalten).</translation>
    </message>
    <message>
        <source>Fetching %1...</source>
        <translation>%1 wird abgerufen …</translation>
    </message>
    <message>
        <source>Refresh from source</source>
        <translation>Aus der Quelle aktualisieren</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>%1 of the %2 channels the provider gave last time are gone (%3 %, more than %4 %).
The source may have answered with a broken list. Review the refresh anyway?</source>
        <translation>%1 der %2 Sender, die der Anbieter letztes Mal lieferte, sind verschwunden (%3 %, mehr als %4 %).
Die Quelle hat vielleicht eine kaputte Liste geliefert. Die Aktualisierung trotzdem prüfen?</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>Prüfen</translation>
    </message>
    <message>
        <source>Refresh: what changed upstream</source>
        <translation>Aktualisierung: was sich in der Quelle geändert hat</translation>
    </message>
    <message>
        <source>The playlist changed while the review was open. Refresh again.</source>
        <translation>Die Wiedergabeliste hat sich geändert, während die Prüfung offen war. Aktualisieren Sie erneut.</translation>
    </message>
    <message>
        <source>Cannot apply the refresh: %1</source>
        <translation>Die Aktualisierung lässt sich nicht anwenden: %1</translation>
    </message>
    <message>
        <source>Link to source</source>
        <translation>Mit Quelle verknüpfen</translation>
    </message>
    <message>
        <source>The address this playlist comes from (http, https, or xtream+https://USER:PASSWORD@HOST).
Refreshing fetches it, keeps your edits and shows what changed upstream. The playlist as it is now is what the first refresh compares with.</source>
        <translation>Die Adresse, von der diese Wiedergabeliste stammt (http, https oder xtream+https://BENUTZER:PASSWORT@HOST).
Aktualisieren ruft sie ab, behält Ihre Änderungen und zeigt, was sich in der Quelle geändert hat. Die erste Aktualisierung vergleicht mit der Wiedergabeliste, wie sie jetzt ist.</translation>
    </message>
    <message>
        <source>Type the address.</source>
        <translation>Geben Sie die Adresse ein.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no address: use http://, https://, xtream+http:// or xtream+https://.</source>
        <translation>„%1“ ist keine Adresse: Verwenden Sie http://, https://, xtream+http:// oder xtream+https://.</translation>
    </message>
    <message>
        <source>Cannot link the playlist: %1</source>
        <translation>Die Wiedergabeliste lässt sich nicht verknüpfen: %1</translation>
    </message>
    <message>
        <source>Rules for new groups</source>
        <translation>Regeln für neue Gruppen</translation>
    </message>
</context>
<context>
    <name>vestrel::StartWindow</name>
    <message>
        <source>New M3U File</source>
        <translation>Neue M3U-Datei</translation>
    </message>
    <message>
        <source>Load M3U File</source>
        <translation>M3U-Datei laden</translation>
    </message>
    <message>
        <source>Open from address…</source>
        <translation>Von Adresse öffnen …</translation>
    </message>
    <message>
        <source>Load last file:
%1</source>
        <translation>Letzte Datei laden:
%1</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Last file not found.</source>
        <translation>Die letzte Datei wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>%1 already exists.
Replace it with an empty playlist?</source>
        <translation>%1 gibt es schon.
Durch eine leere Wiedergabeliste ersetzen?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Scanning plugins...</source>
        <translation>Plug-ins werden gesucht …</translation>
    </message>
    <message>
        <source>Loading plugin: %1 (%2/%3)</source>
        <translation>Plug-in wird geladen: %1 (%2/%3)</translation>
    </message>
    <message>
        <source>Plugins loaded successfully!</source>
        <translation>Plug-ins erfolgreich geladen!</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen …</translation>
    </message>
    <message>
        <source>Loading plugins...</source>
        <translation>Plug-ins werden geladen …</translation>
    </message>
    <message>
        <source>Could not create %1: %2</source>
        <translation>%1 ließ sich nicht anlegen: %2</translation>
    </message>
    <message>
        <source>Could not create %1: it is a folder</source>
        <translation>%1 ließ sich nicht anlegen: Es ist ein Ordner</translation>
    </message>
    <message>
        <source>Create New M3U File</source>
        <translation>Neue M3U-Datei anlegen</translation>
    </message>
    <message>
        <source>Select M3U File</source>
        <translation>M3U-Datei auswählen</translation>
    </message>
    <message>
        <source>File not found:
%1</source>
        <translation>Datei nicht gefunden:
%1</translation>
    </message>
    <message>
        <source>Reading %1...</source>
        <translation>%1 wird gelesen …</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>%1 wird heruntergeladen</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Verbindung wird aufgebaut …</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Wird abgebrochen …</translation>
    </message>
</context>
<context>
    <name>vestrel::TaskProgressPanel</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Wird abgebrochen …</translation>
    </message>
</context>
</TS>
