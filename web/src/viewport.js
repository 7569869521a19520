// The viewport: draws the stage's scene with three.js through the camera the stage owns. The
// stage answers every camera change with its view and projection matrices and the viewport
// draws with exactly those, so a pixel clicked here is the pixel the stage's hit test sees.
import * as THREE from 'three';
import { api } from './api.js';
import { ViewportInput } from './viewport_input.js';

const DISP_VERTTICKS = 1;
const DISP_SELVERTS = 1024;

const colors = {
  background: 0x3c3f44,
  mesh: 0x9aa4ae,
  meshSelected: 0xd8e0e8,
  wire: 0xffffff,
  icon: 0xe8a33c,
  bone: 0x8fb8de,
  boneSelected: 0xffffff,
  boneShown: 0xff5a36,
  tick: 0x1f5fff,
  tickSelected: 0xff2020,
};

// A joint's radius as a share of the scene's extent (the jointGeometry's radius is 0.35, which
// the default scene's 39 units keep).
const jointShare = 0.009 / 0.35;

// A bone as a long double pyramid from its start (y = 0) to its end (y = 1).
function boneGeometry() {
  const w = 0.1;
  const a = 0.15;
  const v = [
    [0, 0, 0],
    [w, a, w],
    [-w, a, w],
    [-w, a, -w],
    [w, a, -w],
    [0, 1, 0],
  ];
  const tris = [0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1];
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.Float32BufferAttribute(v.flat(), 3));
  g.setIndex(tris);
  g.computeVertexNormals();
  return g;
}

// A space warp's icon as its triangles' edges, which is what a wireframe mesh draws. Drawn as
// lines in white vertex colours times the material's colour, it shares the grid's shader
// program: one program fewer for the page's first drawing to wait for.
function iconLines(position, faces) {
  const edges = new Uint32Array(faces.length * 2);
  for (let k = 0; k < faces.length; k += 3) {
    const [a, b, c] = [faces[k], faces[k + 1], faces[k + 2]];
    edges.set([a, b, b, c, c, a], k * 2);
  }
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', position);
  g.setAttribute('color', new THREE.BufferAttribute(new Float32Array(position.array.length).fill(1), 3));
  g.setIndex(new THREE.BufferAttribute(edges, 1));
  return new THREE.LineSegments(g, new THREE.LineBasicMaterial({ color: colors.icon, vertexColors: true }));
}

export class Viewport {
  constructor(app, canvas, id = 0) {
    this.app = app;
    this.id = id;
    this.canvas = canvas;
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: false });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    // Checking each shader program's logs costs the first drawing several waits on the GPU per
    // program; the built page's programs are the ones the dev server checked.
    this.renderer.debug.checkShaderErrors = import.meta.env.DEV;
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(colors.background);
    this.camera = new THREE.Camera();
    this.camera.matrixAutoUpdate = false;
    this.camera.matrixWorldAutoUpdate = false;
    this.cameraInfo = null;

    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x404040, 1.2));
    this.headlight = new THREE.DirectionalLight(0xffffff, 1.6);
    this.scene.add(this.headlight, this.headlight.target);

    const grid = new THREE.GridHelper(200, 20, 0x6a6e74, 0x50545a);
    grid.rotation.x = Math.PI / 2; // the construction plane is z = 0
    this.scene.add(grid);

    this.boneGeometry = boneGeometry();
    this.jointGeometry = new THREE.SphereGeometry(0.35, 10, 6);
    // Bones sit inside the skin they move and are drawn through it, after everything else,
    // the selection's wireframe included (three.js draws transparent objects last).
    const onTop = { depthTest: false, transparent: true };
    this.jointMaterials = {
      plain: new THREE.MeshLambertMaterial({ color: colors.bone, ...onTop }),
      selected: new THREE.MeshLambertMaterial({ color: colors.boneSelected, ...onTop }),
    };
    this.onTop = onTop;
    this.meshes = new Map(); // node id -> drawn mesh
    this.bones = new Map(); // node id -> drawn bone
    this.joints = new THREE.Group();
    this.scene.add(this.joints);
    this.shownBones = new Set();

    // Nothing is drawn before the first scene is in (App.start lets go): each kind of object
    // costs its shader programs' compiling at its first drawing, which goes fastest all at once.
    this.holding = true;
    this.ops = new Map(); // camera requests waiting to be sent, coalesced
    this.sending = false;
    this.drawPending = false;
    // What the host's viewport window draws over the scene, such as a rubber band.
    const overlay = document.createElement('canvas');
    overlay.className = 'viewport-overlay';
    canvas.after(overlay);
    this.input = new ViewportInput(this, overlay);
    new ResizeObserver(() => this.resize()).observe(canvas.parentElement);
  }

  // The camera comes with the answer to the first resize.
  start() {
    return this.resize();
  }

  setCamera(c) {
    this.cameraInfo = c;
    const view = new THREE.Matrix4().fromArray(c.view);
    this.camera.matrixWorldInverse.copy(view);
    this.camera.matrixWorld.copy(view).invert();
    this.camera.matrix.copy(this.camera.matrixWorld);
    this.camera.projectionMatrix.fromArray(c.projection);
    this.camera.projectionMatrixInverse.copy(this.camera.projectionMatrix).invert();
    this.headlight.position.fromArray(c.eye);
    this.headlight.target.position.setFromMatrixPosition(
      new THREE.Matrix4().copy(this.camera.matrixWorld).multiply(new THREE.Matrix4().makeTranslation(0, 0, -1)),
    );
    document.getElementById('viewport-label').textContent = c.name;
    this.app.tools?.cameraChanged(c);
    this.requestDraw();
  }

  async resize() {
    const box = this.canvas.parentElement.getBoundingClientRect();
    const width = Math.max(16, Math.floor(box.width));
    const height = Math.max(16, Math.floor(box.height));
    // The observer's first call repeats the size start() set: sizing the canvas again would
    // clear its drawing for nothing, and ask the stage for the same camera.
    const size = `${width}x${height}`;
    if (size === this.size) return this.flushCamera();
    this.size = size;
    // Its displayed size follows the page's layout (CSS); only the drawing buffer is set here, so
    // the canvas never holds the page at an old size.
    this.renderer.setSize(width, height, false);
    this.queueCamera('resize', { width, height });
    await this.flushCamera();
  }

  // Camera requests: drags send many small moves; while one request is out the rest add up.
  queueCamera(op, args) {
    const prev = this.ops.get(op);
    if (prev && (op === 'orbit' || op === 'pan')) {
      prev.dx += args.dx;
      prev.dy += args.dy;
    } else if (prev && op === 'zoom') {
      prev.steps += args.steps;
    } else {
      this.ops.set(op, { op, ...args });
    }
    this.flushCamera();
  }

  async flushCamera() {
    if (this.sending) return this.sendingDone;
    this.sending = true;
    this.sendingDone = (async () => {
      try {
        while (this.ops.size) {
          const [op, body] = this.ops.entries().next().value;
          this.ops.delete(op);
          this.setCamera(await api.camera(this.id, body));
        }
      } catch (e) {
        this.app.report(e, { title: 'Viewport', text: 'The viewport did not take that change.' });
      } finally {
        this.sending = false;
      }
    })();
    return this.sendingDone;
  }

  // Brings the drawing up to scene; with geometry, every mesh's positions are fetched anew.
  async update(scene, { geometry = true } = {}) {
    const seen = new Set();
    const fetches = [];
    const skinBones = new Set();
    for (const skin of scene.skins) for (const b of skin.bones) if (b.valid) skinBones.add(b.node);
    for (const n of scene.nodes) {
      if (n.mesh) {
        seen.add(n.id);
        fetches.push(this.updateMesh(n, geometry));
      }
    }
    for (const [id, m] of this.meshes) {
      if (!seen.has(id)) {
        this.dropMesh(m);
        this.meshes.delete(id);
      }
    }
    this.updateBones(scene);
    await Promise.all(fetches);
    this.app.tools?.meshesChanged();
    this.requestDraw();
  }

  async updateMesh(node, geometry) {
    let m = this.meshes.get(node.id);
    const counts = `${node.mesh.verts}/${node.mesh.faces}`;
    if (!m || m.counts !== counts) {
      // One fetch of a new mesh at a time, however many answers ask for it meanwhile.
      const key = `${node.id}:${counts}`;
      this.making ??= new Map();
      let making = this.making.get(key);
      if (!making) {
        making = Promise.all([api.faces(node.id), api.positions(node.id)]).finally(() => this.making.delete(key));
        this.making.set(key, making);
      }
      const [faces, positions] = await making;
      m = this.meshes.get(node.id);
      if (!m || m.counts !== counts) {
        if (m) this.dropMesh(m);
        m = this.makeMesh(node, faces, positions);
        m.counts = counts;
        this.meshes.set(node.id, m);
        this.scene.add(m.group);
      }
    } else if (geometry) {
      const positions = await api.positions(node.id);
      if (positions.length === m.position.array.length) {
        m.position.array.set(positions);
        m.position.needsUpdate = true;
      }
    }
    m.positions = m.position.array;
    this.styleMesh(m, node);
  }

  dropMesh(m) {
    this.scene.remove(m.group);
    m.group.traverse((o) => o.geometry?.dispose());
  }

  makeMesh(node, faces, positions) {
    const geometry = new THREE.BufferGeometry();
    const position = new THREE.BufferAttribute(positions, 3);
    position.setUsage(THREE.DynamicDrawUsage);
    geometry.setAttribute('position', position);
    geometry.setIndex(new THREE.BufferAttribute(faces, 1));
    geometry.computeBoundingSphere();
    const group = new THREE.Group();
    const icon = node.mesh.icon;
    const surface = icon
      ? iconLines(position, faces)
      : new THREE.Mesh(geometry, new THREE.MeshLambertMaterial({ color: colors.mesh, flatShading: true, side: THREE.DoubleSide }));
    // A skinned mesh moves every frame: bounding it anew each time would cost more than drawing it.
    surface.frustumCulled = false;
    const wire = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({ color: colors.wire, wireframe: true, transparent: true, opacity: 0.35 }));
    wire.visible = false;
    wire.renderOrder = 1;
    wire.frustumCulled = false;
    // Vertex ticks share the positions; their colours mark the selected vertices.
    const tickColors = new THREE.BufferAttribute(new Float32Array(positions.length), 3);
    const tickGeometry = new THREE.BufferGeometry();
    tickGeometry.setAttribute('position', position);
    tickGeometry.setAttribute('color', tickColors);
    const ticks = new THREE.Points(tickGeometry, new THREE.PointsMaterial({ size: 4, sizeAttenuation: false, vertexColors: true }));
    ticks.visible = false;
    ticks.frustumCulled = false;
    group.add(surface, wire, ticks);
    return { group, geometry, position, surface, wire, ticks, tickColors, icon, selBits: null };
  }

  styleMesh(m, node) {
    const selected = node.selected;
    // Vertex ticks belong to the modifier panel that shows them: they go when it closes.
    const editing = this.app.scene?.modify === node.id;
    if (m.icon) m.surface.material.color.set(selected ? colors.boneSelected : colors.icon);
    else m.surface.material.color.set(selected ? colors.meshSelected : colors.mesh);
    m.wire.visible = selected && !m.icon;
    const flags = node.mesh.dispFlags;
    const ticks = editing && (flags & DISP_VERTTICKS) !== 0 && (flags & DISP_SELVERTS) !== 0;
    m.ticks.visible = ticks;
    m.selectedVerts = [];
    if (ticks && node.mesh.selBits !== m.selBits) {
      m.selBits = node.mesh.selBits;
      const bits = Uint8Array.from(atob(node.mesh.selBits), (ch) => ch.charCodeAt(0));
      const c = m.tickColors.array;
      const on = new THREE.Color(colors.tickSelected);
      const off = new THREE.Color(colors.tick);
      for (let k = 0; k < node.mesh.verts; k++) {
        const col = bits[k >> 3] & (1 << (k & 7)) ? on : off;
        c[3 * k] = col.r;
        c[3 * k + 1] = col.g;
        c[3 * k + 2] = col.b;
      }
      m.tickColors.needsUpdate = true;
    }
  }

  updateBones(scene) {
    const seen = new Set();
    this.joints.clear();
    // The bone Show Bone shows, while its modifier's panel is open.
    const shown = scene.skins.find((k) => k.node === scene.modify && scene.modify)?.shownBone || null;
    for (const n of scene.nodes) {
      if (!n.bone) continue;
      const joint = new THREE.Mesh(this.jointGeometry, n.selected ? this.jointMaterials.selected : this.jointMaterials.plain);
      joint.renderOrder = 10;
      joint.position.set(n.tm[12], n.tm[13], n.tm[14]);
      // A joint's size follows the model's, so a character of centimetres and one of metres
      // both show their joints.
      joint.scale.setScalar((scene.extent ?? 39) * jointShare);
      this.joints.add(joint);
      if (!n.segment) continue;
      seen.add(n.id);
      let b = this.bones.get(n.id);
      if (!b) {
        const solid = new THREE.Mesh(this.boneGeometry, new THREE.MeshLambertMaterial({ color: colors.bone, ...this.onTop }));
        const edges = new THREE.LineSegments(new THREE.EdgesGeometry(this.boneGeometry), new THREE.LineBasicMaterial({ color: 0x20303f, ...this.onTop }));
        solid.renderOrder = 10;
        edges.renderOrder = 11;
        solid.add(edges);
        solid.matrixAutoUpdate = false;
        b = { solid };
        this.bones.set(n.id, b);
        this.scene.add(solid);
      }
      const start = new THREE.Vector3(...n.segment[0]);
      const end = new THREE.Vector3(...n.segment[1]);
      const dir = end.clone().sub(start);
      const len = dir.length();
      const q = new THREE.Quaternion().setFromUnitVectors(new THREE.Vector3(0, 1, 0), dir.normalize());
      b.solid.matrix.compose(start, q, new THREE.Vector3(len, len, len));
      const color = shown === n.id ? colors.boneShown : n.selected ? colors.boneSelected : colors.bone;
      b.solid.material.color.set(color);
    }
    for (const [id, b] of this.bones) {
      if (!seen.has(id)) {
        this.scene.remove(b.solid);
        this.bones.delete(id);
      }
    }
  }

  // Draws at the next animation frame, unless a drawing comes before it.
  requestDraw() {
    if (this.drawPending) return;
    this.drawPending = true;
    requestAnimationFrame(() => {
      if (this.drawPending) this.draw();
    });
  }

  draw() {
    this.drawPending = false;
    if (!this.cameraInfo || this.holding) return;
    this.renderer.render(this.scene, this.camera);
    // When the page first showed a scene, for the load-time measurement.
    this.firstSceneShown ??= this.meshes.size ? this.gpuDone().then((t) => (this.firstSceneDrawn = t)) : undefined;
    const frame = this.app.scene?.frame;
    if (frame !== this.lastDrawnFrame) {
      this.lastDrawnFrame = frame;
      this.framesDrawn = (this.framesDrawn ?? 0) + 1;
    }
  }

  // Resolves, with the time, once the GPU has done every drawing asked of it so far: that is
  // when the user can see it, which may be well after render() handed it over.
  gpuDone() {
    const gl = this.renderer.getContext();
    const fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!fence) return Promise.resolve(performance.now()); // the context is lost
    gl.flush();
    return new Promise((resolve) => {
      // A fence's status changes only between tasks.
      const check = () => {
        if (gl.getSyncParameter(fence, gl.SYNC_STATUS) !== gl.SIGNALED) return setTimeout(check, 0);
        gl.deleteSync(fence);
        resolve(performance.now());
      };
      setTimeout(check, 0);
    });
  }

  // Draws now and resolves once the GPU has done it.
  shown() {
    this.holding = false;
    this.draw();
    return this.gpuDone();
  }

  // Draws now and resolves once the browser has shown the frame.
  drawn() {
    this.draw();
    return new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }

  // How many pixels differ from the background: the test's look at the drawing.
  // Pixels drawn in one of the viewport's colours (by name), within a small tolerance.
  colorPixels(name) {
    this.draw();
    const gl = this.renderer.getContext();
    const px = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
    gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, px);
    const c = colors[name];
    const [r, g, b] = [(c >> 16) & 255, (c >> 8) & 255, c & 255];
    let n = 0;
    for (let i = 0; i < px.length; i += 4) if (Math.abs(px[i] - r) + Math.abs(px[i + 1] - g) + Math.abs(px[i + 2] - b) < 24) n++;
    return n;
  }

  // The colours drawn at page pixels of the canvas, [[r, g, b], ...]: the test's look at a spot.
  pixelsAt(points) {
    this.draw();
    const gl = this.renderer.getContext();
    const box = this.canvas.getBoundingClientRect();
    const sx = gl.drawingBufferWidth / box.width;
    const sy = gl.drawingBufferHeight / box.height;
    const px = new Uint8Array(4);
    return points.map(([x, y]) => {
      gl.readPixels(Math.floor((x - box.x) * sx), gl.drawingBufferHeight - 1 - Math.floor((y - box.y) * sy), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      return [px[0], px[1], px[2]];
    });
  }

  coveredPixels() {
    this.draw();
    const gl = this.renderer.getContext();
    const w = gl.drawingBufferWidth;
    const h = gl.drawingBufferHeight;
    const px = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
    const bg = colors.background;
    const [r, g, b] = [(bg >> 16) & 255, (bg >> 8) & 255, bg & 255];
    let covered = 0;
    let hash = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (Math.abs(px[i] - r) + Math.abs(px[i + 1] - g) + Math.abs(px[i + 2] - b) > 24) covered++;
      hash = (hash * 31 + px[i] + px[i + 1] * 7 + px[i + 2] * 13) >>> 0;
    }
    return { covered, total: w * h, hash };
  }
}
