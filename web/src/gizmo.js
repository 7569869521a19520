// The transform gizmo: Move, Rotate and Scale of the selected nodes with three.js's
// TransformControls. The page owns the mouse while a handle is dragged; each change goes to the
// stage as the world transforms the nodes take, the stage sets them through each node's
// controller and answers the scene, which is what is drawn. One drag is one undo step there.
import * as THREE from 'three';
import { TransformControls } from 'three/examples/jsm/controls/TransformControls.js';
import { toolsApi } from './tools_api.js';

const MODES = { move: 'translate', rotate: 'rotate', scale: 'scale' };
const SNAP = { move: 1, rotate: THREE.MathUtils.degToRad(15), scale: 0.1 };

export class Gizmo {
  constructor(app, viewport) {
    this.app = app;
    this.viewport = viewport;
    this.tool = 'select';
    this.snap = false;
    this.proxy = new THREE.Object3D();
    viewport.scene.add(this.proxy);
    // The stage's camera, as cameras of the kinds the controls know.
    this.perspective = new THREE.PerspectiveCamera();
    this.orthographic = new THREE.OrthographicCamera();
    for (const c of [this.perspective, this.orthographic]) c.matrixAutoUpdate = false;
    this.controls = new TransformControls(this.perspective, viewport.canvas);
    this.controls.enabled = false;
    this.helper = this.controls.getHelper();
    this.helper.visible = false;
    viewport.scene.add(this.helper);
    // During a drag the handles are drawn with the stage's answer, which comes within a frame
    // or two: drawing the scene for the handles alone as well would double the GPU's work.
    this.controls.addEventListener('change', () => this.drag || viewport.requestDraw());
    this.controls.addEventListener('mouseDown', () => this.begin());
    this.controls.addEventListener('objectChange', () => this.changed());
    this.controls.addEventListener('mouseUp', () => this.end());
    this.drag = null;
    this.outgoing = null; // the newest change not yet sent
    this.sending = null;
    this.latencies = []; // ms from a change to its answer drawn, for the speed measurement
    // Escape during a drag puts the nodes back, before any other handler sees the key.
    document.addEventListener(
      'keydown',
      (e) => {
        if (e.key === 'Escape' && this.drag) {
          e.preventDefault();
          e.stopImmediatePropagation();
          this.cancel();
        }
      },
      true,
    );
  }

  setTool(tool) {
    this.tool = tool;
    if (MODES[tool]) this.controls.setMode(MODES[tool]);
    this.show(this.app.scene);
  }

  setSnap(on) {
    this.snap = on;
    this.controls.setTranslationSnap(on ? SNAP.move : null);
    this.controls.setRotationSnap(on ? SNAP.rotate : null);
    this.controls.setScaleSnap(on ? SNAP.scale : null);
  }

  syncCamera(info) {
    const src = this.viewport.camera;
    const p = info.projection;
    const cam = info.ortho ? this.orthographic : this.perspective;
    cam.matrix.copy(src.matrixWorld);
    cam.matrixWorld.copy(src.matrixWorld);
    cam.matrixWorldInverse.copy(src.matrixWorldInverse);
    cam.projectionMatrix.fromArray(p);
    cam.projectionMatrixInverse.copy(cam.projectionMatrix).invert();
    if (info.ortho) {
      cam.top = 1 / p[5];
      cam.bottom = -cam.top;
      cam.right = 1 / p[0];
      cam.left = -cam.right;
    } else {
      cam.fov = THREE.MathUtils.radToDeg(2 * Math.atan(1 / p[5]));
    }
    cam.zoom = 1;
    this.controls.camera = cam;
  }

  selected(scene) {
    return (scene?.nodes ?? []).filter((n) => n.selected);
  }

  // Shows the handles on the selection while a transform tool is on in Select mode.
  show(scene) {
    if (this.drag) return;
    const nodes = this.selected(scene);
    const on = !!MODES[this.tool] && nodes.length > 0 && (scene.mode ?? 'select') === 'select' && !scene.creating;
    this.controls.enabled = on;
    this.helper.visible = on;
    if (!on) {
      this.controls.detach();
      this.viewport.requestDraw();
      return;
    }
    const m = new THREE.Matrix4();
    if (nodes.length === 1) {
      m.fromArray(nodes[0].tm);
      m.decompose(this.proxy.position, this.proxy.quaternion, this.proxy.scale);
    } else {
      this.proxy.position.set(0, 0, 0);
      for (const n of nodes) this.proxy.position.add(new THREE.Vector3(n.tm[12], n.tm[13], n.tm[14]));
      this.proxy.position.divideScalar(nodes.length);
      this.proxy.quaternion.identity();
      this.proxy.scale.set(1, 1, 1);
    }
    this.proxy.updateMatrixWorld(true);
    if (this.controls.object !== this.proxy) this.controls.attach(this.proxy);
    this.viewport.requestDraw();
  }

  // Whether a press at this pointer event lands on a handle: then the page takes the mouse.
  claims(e) {
    if (!this.controls.enabled || !this.controls.object) return false;
    const r = this.viewport.canvas.getBoundingClientRect();
    this.controls.pointerHover({ x: ((e.clientX - r.left) / r.width) * 2 - 1, y: -((e.clientY - r.top) / r.height) * 2 + 1, button: e.button });
    return e.button === 0 && this.controls.axis !== null;
  }

  begin() {
    this.proxy.updateMatrixWorld(true);
    this.drag = {
      op: this.tool,
      start: this.proxy.matrixWorld.clone().invert(),
      nodes: this.selected(this.app.scene).map((n) => ({ node: n.id, tm: new THREE.Matrix4().fromArray(n.tm) })),
    };
  }

  // The nodes' world transforms as the proxy has moved them since the drag began.
  targets() {
    this.proxy.updateMatrixWorld(true);
    const delta = new THREE.Matrix4().multiplyMatrices(this.proxy.matrixWorld, this.drag.start);
    return this.drag.nodes.map(({ node, tm }) => ({ node, tm: new THREE.Matrix4().multiplyMatrices(delta, tm).toArray() }));
  }

  changed() {
    if (!this.drag) return;
    this.queue({ op: this.drag.op, phase: 'drag', nodes: this.targets(), at: performance.now() });
  }

  end() {
    if (!this.drag) return;
    const message = { op: this.drag.op, phase: 'end', nodes: this.targets(), at: performance.now() };
    this.drag = null;
    this.queue(message);
  }

  cancel() {
    const op = this.drag.op;
    this.controls.reset();
    this.drag = null;
    // A press still held would go on dragging: the controls let go as a release would.
    this.controls.dragging = false;
    this.controls.axis = null;
    this.queue({ op, phase: 'cancel', nodes: [] });
  }

  // One request at a time; while one is out only the newest change waits, but an end or a
  // cancel is never passed over.
  queue(message) {
    this.outgoing = message;
    if (this.sending) return this.sending;
    this.sending = (async () => {
      try {
        while (this.outgoing) {
          const m = this.outgoing;
          this.outgoing = null;
          const scene = await toolsApi.transform(m.op, m.phase, m.nodes).catch((e) => {
            if (m.phase !== 'drag') this.app.report(e);
            return null;
          });
          if (!scene) continue;
          await this.app.setScene(scene);
          await this.viewport.drawn();
          if (m.at) this.latencies.push(performance.now() - m.at);
          if (m.phase !== 'drag') this.app.status(m.phase === 'cancel' ? `${m.op} cancelled` : `${scene.undo}: ${this.describe(m.nodes)}`);
        }
      } finally {
        this.sending = null;
      }
      this.show(this.app.scene);
    })();
    return this.sending;
  }

  describe(nodes) {
    if (nodes.length !== 1) return `${nodes.length} objects`;
    return this.app.scene.nodes.find((n) => n.id === nodes[0].node)?.name ?? '';
  }

  // Resolves once every change sent so far is answered and drawn.
  async settled() {
    while (this.sending) await this.sending;
  }
}
