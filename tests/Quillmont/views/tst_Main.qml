import QtQuick
import QtQuick.Controls
import QtTest
import Quillmont.Views

// The main window's menu commands carry the Linux shortcuts, and each auxiliary window exists
// at most once however often it is asked for.
TestCase {
    name: "Main"
    when: windowShown

    Component {
        id: mainComponent
        Main { visible: false }
    }

    function findAction(window, name) {
        const menu = window.menuBar.menus[0]
        for (let index = 0; index < menu.count; ++index) {
            const item = menu.itemAt(index)
            if (item && item.action && item.action.objectName === name) {
                return item.action
            }
        }
        return null
    }

    function test_menuCommandsAndShortcuts() {
        const window = createTemporaryObject(mainComponent, null)
        compare(window.menuBar.menus[0].title, "Quillmont")
        const refresh = findAction(window, "refreshInterfacesCommand")
        compare(refresh.text, "Ethernet-Adapter aktualisieren")
        compare(refresh.shortcut, "Ctrl+Alt+R")
        const settings = findAction(window, "scanSettingsCommand")
        compare(settings.text, "Scan-Einstellungen…")
        compare(settings.shortcut, "Ctrl+,")
        window.close()
    }

    function test_eachWindowOpensOnce() {
        const window = createTemporaryObject(mainComponent, null)
        window.openScanSettingsWindow()
        const first = window.scanSettingsWindow
        verify(first !== null)
        window.openScanSettingsWindow()
        compare(window.scanSettingsWindow, first)
        compare(first.objectName, "scan-settings")
        compare(first.title, "Scan-Einstellungen")
        window.openDirectConfigurationWindow()
        const direct = window.directConfigurationWindow
        window.openDirectConfigurationWindow()
        compare(window.directConfigurationWindow, direct)
        compare(direct.objectName, "direct-mac-configuration")
        compare(direct.title, "Gerät per MAC konfigurieren")
        first.close()
        direct.close()
        first.destroy()
        direct.destroy()
        window.close()
    }
}
