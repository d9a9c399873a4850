import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quillmont.ViewModels

// The interactive topology canvas: the grid, the pan surface, the edges and node cards on the
// scaled canvas, and the three floating panels. It restores its workspace's saved view when it
// comes on screen and saves it when it goes.
Item {
    id: canvas
    objectName: "topologyCanvas"
    property TopologyGraphViewModel graph

    clip: true

    Binding {
        target: canvas.graph
        when: canvas.graph !== null
        property: "viewWidth"
        value: canvas.width
    }
    Binding {
        target: canvas.graph
        when: canvas.graph !== null
        property: "viewHeight"
        value: canvas.height
    }
    Component.onCompleted: {
        if (graph)
            graph.appear()
    }
    Component.onDestruction: {
        if (graph)
            graph.disappear()
    }

    // The background grid, in view points; it follows pan and zoom.
    Shape {
        objectName: "topologyGrid"
        anchors.fill: parent
        opacity: 0.13
        ShapePath {
            strokeWidth: 0.5
            strokeColor: Theme.secondary
            fillColor: "transparent"
            PathMultiline {
                paths: canvas.graph ? canvas.graph.gridLines : []
            }
        }
    }

    // Dragging the background pans.
    TopologyPanSurface {
        objectName: "topologyPanSurface"
        anchors.fill: parent
        graph: canvas.graph
    }

    // The canvas itself, in canvas units, scaled from its top-left corner: panning and zooming
    // move this one item; the edges and cards inside change only when the graph does.
    Item {
        id: world
        objectName: "topologyWorld"
        x: canvas.graph ? canvas.graph.canvasOriginX : 0
        y: canvas.graph ? canvas.graph.canvasOriginY : 0
        width: canvas.graph ? canvas.graph.canvasWidth : 0
        height: canvas.graph ? canvas.graph.canvasHeight : 0
        scale: canvas.graph ? canvas.graph.canvasScale : 1
        transformOrigin: Item.TopLeft

        // Only "Ansicht zurücksetzen" animates; gestures and zoom steps apply at once.
        Behavior on x {
            enabled: canvas.graph !== null && canvas.graph.animatesTransform
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        Behavior on y {
            enabled: canvas.graph !== null && canvas.graph.animatesTransform
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        Behavior on scale {
            enabled: canvas.graph !== null && canvas.graph.animatesTransform
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }

        // The software scene graph clips a shape to where the bounds of its paths meet the
        // clip, and where they do not meet at all, it draws the shape without any clip: edges
        // panned wholly beside the canvas, or a canvas of no size, would show over the window.
        Shape {
            objectName: "topologyEdges"
            anchors.fill: parent
            visible: canvas.width > 0 && canvas.height > 0
            // An invisible line across the canvas's view keeps the bounds on the canvas.
            ShapePath {
                strokeColor: "transparent"
                fillColor: "transparent"
                PathMultiline {
                    paths: [[Qt.point(-world.x / world.scale, -world.y / world.scale),
                             Qt.point((canvas.width - world.x) / world.scale,
                                      (canvas.height - world.y) / world.scale)]]
                }
            }
            ShapePath {
                strokeColor: Theme.green
                strokeWidth: canvas.graph ? canvas.graph.edgeStrokeWidth : 1
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
                miterLimit: 10
                PathMultiline {
                    paths: canvas.graph ? canvas.graph.certainEdgeLines : []
                }
            }
            ShapePath {
                strokeColor: Theme.orange
                strokeWidth: canvas.graph ? canvas.graph.edgeStrokeWidth : 1
                strokeStyle: ShapePath.DashLine
                dashPattern: canvas.graph ? canvas.graph.edgeDashPattern : [4, 2]
                dashOffset: 0
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
                miterLimit: 10
                PathMultiline {
                    paths: canvas.graph ? canvas.graph.uncertainEdgeLines : []
                }
            }
        }

        Repeater {
            objectName: "topologyNodes"
            model: canvas.graph ? canvas.graph.nodes : null
            delegate: TopologyNodeCard {
                graph: canvas.graph
            }
        }
    }

    TopologyHintPanel {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 12
        graph: canvas.graph
    }
    // The toolbar keeps its controls clear of the canvas's edges itself: its backdrop closes up
    // to them.
    TopologyToolbar {
        anchors.right: parent.right
        anchors.top: parent.top
        graph: canvas.graph
    }
    TopologySelectionInspector {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 12
        visible: canvas.graph !== null && canvas.graph.hasInspector
        graph: canvas.graph
    }

    // The wheel zooms wherever the pointer is over the canvas, its panels included; nothing
    // else scrolls. It takes no clicks.
    MouseArea {
        objectName: "topologyWheelArea"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            canvas.graph.zoomByWheel(wheel.angleDelta.y, wheel.pixelDelta.y, wheel.x, wheel.y)
            wheel.accepted = true
        }
    }
}
