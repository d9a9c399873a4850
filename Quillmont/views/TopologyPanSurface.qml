import QtQuick
import Quillmont.ViewModels

// A stretch of the canvas's empty background. Dragging it with the primary button pans the
// canvas (the view model applies the minimum distance); a click changes nothing. It takes every
// button, so a card beneath it, hidden by what is drawn over the stretch, gets no press.
// Translations are in its own points, which are the canvas view's: it is never scaled.
MouseArea {
    id: surface
    property TopologyGraphViewModel graph
    property point pressPoint

    acceptedButtons: Qt.AllButtons

    onPressed: (mouse) => {
        if (mouse.button === Qt.LeftButton)
            pressPoint = Qt.point(mouse.x, mouse.y)
    }
    onPositionChanged: (mouse) => {
        if (mouse.buttons & Qt.LeftButton)
            surface.graph.backgroundPointerMoved(mouse.x - pressPoint.x, mouse.y - pressPoint.y)
    }
    onReleased: (mouse) => {
        if (mouse.button === Qt.LeftButton)
            surface.graph.backgroundPointerReleased()
    }
    onCanceled: surface.graph.backgroundPointerReleased()
}
