// The zoom and pan surface of the loupe: fit to 12×, wheel, pinch and
// trackpad zoom about the pointer, panning, a one-to-one layer, zoom windows
// scheduled as the view settles, and a cropped frame. The transform lives in
// a ref and is written to the element once per animation frame; zooming and
// panning never re-render the tree.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useStore } from "../../kit/store";
import { selectToggleEpoch, zoomToggleStore } from "../../kit/zoomToggleStore";
import {
  DETAIL_FROM,
  FAST_WINDOW_DELAY_MS,
  FIT,
  HQ_WINDOW_DELAY_MS,
  ONE_TO_ONE_VISIBLE_FROM,
  TOGGLE_ZOOMED_ABOVE,
  clampOffsets,
  fittedBox,
  frameCropLayout,
  isAtFit,
  toggleScale,
  visibleRegion,
  wheelScale,
  windowPlacement,
  zoomAbout,
  type FrameCrop,
  type Size,
  type ViewTransform,
  type ZoomRegion,
  type ZoomWindow,
} from "./zoomGeometry";

export interface ZoomPanViewerProps {
  photoKey: string;
  src: string | undefined;
  oneToOneSrc?: string;
  alt: string;
  photoWidth?: number;
  photoHeight?: number;
  frameCrop?: FrameCrop | null;
  onNaturalSize?: (size: Size) => void;
  onNeedOneToOne?: () => void;
  zoomWindowEnabled?: boolean;
  zoomWindow?: ZoomWindow | null;
  onNeedZoomWindow?: (region: ZoomRegion | null) => void;
  zoomRefreshKey?: unknown;
  overlay?: ReactNode;
}

interface Shown {
  key: string;
  src: string | undefined;
  frameCrop: FrameCrop | null;
}

const sameCrop = (a: FrameCrop | null, b: FrameCrop | null) =>
  a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h);

const positiveSize = (w: number | undefined, h: number | undefined): Size | null =>
  w && h && w > 0 && h > 0 ? { width: w, height: h } : null;

export function ZoomPanViewer(props: ZoomPanViewerProps) {
  const { photoKey, src, oneToOneSrc, alt, zoomWindow, overlay } = props;
  const frameCrop = props.frameCrop ?? null;
  const display = positiveSize(props.photoWidth, props.photoHeight);

  // What is on screen, and a new source of the same photo still loading.
  const [shown, setShown] = useState<Shown>({ key: photoKey, src, frameCrop });
  const [pending, setPending] = useState<Shown | null>(null);
  if (shown.key !== photoKey) {
    setShown({ key: photoKey, src, frameCrop });
    setPending(null);
  } else if (shown.src === src) {
    if (!sameCrop(shown.frameCrop, frameCrop)) setShown({ ...shown, frameCrop });
    if (pending) setPending(null);
  } else if (src === undefined) {
    setShown({ key: photoKey, src, frameCrop });
    if (pending) setPending(null);
  } else if (pending?.src !== src || !sameCrop(pending.frameCrop, frameCrop)) {
    setPending({ key: photoKey, src, frameCrop });
  }

  const [natural, setNatural] = useState<Size | null>(null);
  const [container, setContainer] = useState<Size | null>(null);
  const [oneToOneLoaded, setOneToOneLoaded] = useState<string | null>(null);

  const containerRef = useRef<HTMLDivElement>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  const oneToOneRef = useRef<HTMLImageElement>(null);
  const transform = useRef<ViewTransform>(FIT);
  const naturalRef = useRef<Size | null>(null);
  const frame = useRef<number | null>(null);
  const fastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hqTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const panning = useRef<{ pointerId: number; x: number; y: number; tx: number; ty: number } | null>(null);

  // The latest inputs, for handlers and timers that outlive a render.
  const latest = useRef(props);
  latest.current = props;
  const oneToOneReady = useRef(false);
  oneToOneReady.current = !!oneToOneSrc && oneToOneLoaded === oneToOneSrc;

  const measure = useCallback((): Size | null => {
    const el = containerRef.current;
    if (!el || el.clientWidth <= 0 || el.clientHeight <= 0) return null;
    return { width: el.clientWidth, height: el.clientHeight };
  }, []);

  const apply = useCallback(() => {
    frame.current = null;
    const t = transform.current;
    if (layerRef.current) layerRef.current.style.transform = `translate(${t.tx}px, ${t.ty}px) scale(${t.scale})`;
    if (containerRef.current) {
      containerRef.current.style.cursor = isAtFit(t.scale) ? "default" : panning.current ? "grabbing" : "grab";
      containerRef.current.dataset.scale = String(t.scale);
    }
    if (oneToOneRef.current) {
      const visible = oneToOneReady.current && t.scale >= ONE_TO_ONE_VISIBLE_FROM;
      oneToOneRef.current.style.visibility = visible ? "visible" : "hidden";
    }
  }, []);

  const scheduleApply = useCallback(() => {
    if (frame.current === null) frame.current = requestAnimationFrame(apply);
  }, [apply]);

  const cancelTimers = useCallback(() => {
    if (fastTimer.current !== null) clearTimeout(fastTimer.current);
    if (hqTimer.current !== null) clearTimeout(hqTimer.current);
    fastTimer.current = hqTimer.current = null;
  }, []);

  const currentRegion = useCallback(() => {
    const { photoWidth, photoHeight } = latest.current;
    const dpr = typeof window !== "undefined" ? window.devicePixelRatio : 1;
    return visibleRegion(transform.current, measure(), naturalRef.current, positiveSize(photoWidth, photoHeight), dpr);
  }, [measure]);

  const scheduleWindows = useCallback(() => {
    if (!latest.current.zoomWindowEnabled) return;
    cancelTimers();
    const send = (region: ZoomRegion | null) => latest.current.onNeedZoomWindow?.(region);
    if (transform.current.scale < DETAIL_FROM) {
      send(null);
      return;
    }
    fastTimer.current = setTimeout(() => {
      fastTimer.current = null;
      if (!naturalRef.current || transform.current.scale < DETAIL_FROM) return send(null);
      const region = currentRegion();
      if (region) send({ ...region, highQuality: false });
    }, FAST_WINDOW_DELAY_MS);
    hqTimer.current = setTimeout(() => {
      hqTimer.current = null;
      if (!naturalRef.current || transform.current.scale < DETAIL_FROM) return;
      const region = currentRegion();
      if (region) send({ ...region, highQuality: true });
    }, HQ_WINDOW_DELAY_MS);
  }, [cancelTimers, currentRegion]);

  const afterZoom = useCallback(() => {
    scheduleApply();
    if (latest.current.zoomWindowEnabled) scheduleWindows();
    else if (transform.current.scale >= DETAIL_FROM) latest.current.onNeedOneToOne?.();
  }, [scheduleApply, scheduleWindows]);

  // The clamp's image size: the loaded preview's, else the photo's.
  const clampSize = useCallback(
    () => naturalRef.current ?? positiveSize(latest.current.photoWidth, latest.current.photoHeight),
    [],
  );

  const zoomTo = useCallback(
    (requested: number, cx: number, cy: number) => {
      const next = zoomAbout(transform.current, requested, cx, cy, measure(), clampSize());
      if (!next) return;
      transform.current = next;
      afterZoom();
    },
    [measure, clampSize, afterZoom],
  );

  const toggle = useCallback(() => {
    if (transform.current.scale > TOGGLE_ZOOMED_ABOVE) {
      transform.current = FIT;
      scheduleApply();
      scheduleWindows();
      return;
    }
    if (!latest.current.zoomWindowEnabled) latest.current.onNeedOneToOne?.();
    transform.current = { scale: toggleScale(measure(), naturalRef.current), tx: 0, ty: 0 };
    scheduleApply();
    scheduleWindows();
  }, [measure, scheduleApply, scheduleWindows]);

  // A new photo starts at fit with nothing pending.
  useLayoutEffect(() => {
    transform.current = FIT;
    naturalRef.current = null;
    setNatural(null);
    panning.current = null;
    cancelTimers();
    scheduleApply();
  }, [photoKey, cancelTimers, scheduleApply]);

  useEffect(
    () => () => {
      cancelTimers();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [cancelTimers],
  );

  useLayoutEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    setContainer(measure());
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setContainer(measure()));
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  // The page must not scroll under the wheel: a passive React handler cannot stop it.
  useEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const rect = el.getBoundingClientRect();
      const cx = e.clientX - rect.left - el.clientWidth / 2;
      const cy = e.clientY - rect.top - el.clientHeight / 2;
      zoomTo(wheelScale(transform.current.scale, e), cx, cy);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [zoomTo]);

  const toggleEpoch = useStore(zoomToggleStore, selectToggleEpoch);
  const firstEpoch = useRef(toggleEpoch);
  useEffect(() => {
    if (toggleEpoch === firstEpoch.current) return;
    firstEpoch.current = toggleEpoch;
    toggle();
  }, [toggleEpoch, toggle]);

  useEffect(() => {
    if (transform.current.scale >= DETAIL_FROM) scheduleWindows();
  }, [props.zoomRefreshKey, scheduleWindows]);

  // The one-to-one layer hides until a new address has loaded.
  useEffect(() => scheduleApply(), [oneToOneSrc, oneToOneLoaded, scheduleApply]);

  const onBaseLoad = (e: React.SyntheticEvent<HTMLImageElement>) => {
    const img = e.currentTarget;
    if (img.naturalWidth <= 0 || img.naturalHeight <= 0) return;
    const size = { width: img.naturalWidth, height: img.naturalHeight };
    naturalRef.current = size;
    setNatural((old) => (old && old.width === size.width && old.height === size.height ? old : size));
    latest.current.onNaturalSize?.(size);
  };

  const onPendingLoad = (loaded: Shown) => {
    if (loaded.key !== latest.current.photoKey) return;
    setShown(loaded);
    setPending(null);
  };

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || isAtFit(transform.current.scale)) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const t = transform.current;
    panning.current = { pointerId: e.pointerId, x: e.clientX, y: e.clientY, tx: t.tx, ty: t.ty };
    scheduleApply();
  };
  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const pan = panning.current;
    if (!pan || pan.pointerId !== e.pointerId) return;
    const t = transform.current;
    transform.current = clampOffsets(
      { scale: t.scale, tx: pan.tx + e.clientX - pan.x, ty: pan.ty + e.clientY - pan.y },
      measure(),
      clampSize(),
    );
    scheduleApply();
    scheduleWindows();
  };
  const endPan = (e: React.PointerEvent<HTMLDivElement>) => {
    if (panning.current?.pointerId !== e.pointerId) return;
    panning.current = null;
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    scheduleApply();
  };

  const crop = shown.frameCrop;
  const aspect = crop ? frameCropLayout(crop, natural ?? display ?? { width: 1, height: 1 }).aspect : (display ?? natural);
  const box = container && aspect ? fittedBox(container, aspect) : null;
  const boxStyle = box
    ? { left: box.left, top: box.top, width: box.width, height: box.height }
    : { left: 0, top: 0, width: "100%", height: "100%" };
  const cropped = crop ? frameCropLayout(crop, natural ?? display ?? { width: 1, height: 1 }) : null;
  const placed =
    zoomWindow && !crop && zoomWindow.imageWidth > 0 ? windowPlacement(zoomWindow, natural, display) : null;

  return (
    <div
      ref={containerRef}
      className="relative h-full w-full touch-none select-none overflow-hidden"
      data-testid="zoom-pan-viewer"
      onDoubleClick={toggle}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endPan}
      onPointerCancel={endPan}
    >
      <div ref={layerRef} className="absolute inset-0" style={{ transformOrigin: "50% 50%", willChange: "transform" }}>
        <div className="absolute overflow-hidden" style={boxStyle} data-testid="display-box">
          {shown.src &&
            (cropped ? (
              <img
                src={shown.src}
                alt={alt}
                draggable={false}
                onLoad={onBaseLoad}
                className="absolute max-w-none"
                style={{ width: `${cropped.width}%`, height: `${cropped.height}%`, left: `${cropped.left}%`, top: `${cropped.top}%` }}
              />
            ) : (
              <img src={shown.src} alt={alt} draggable={false} onLoad={onBaseLoad} className="absolute inset-0 h-full w-full object-contain" />
            ))}
          {oneToOneSrc && !crop && (
            <img
              ref={oneToOneRef}
              src={oneToOneSrc}
              alt=""
              aria-hidden="true"
              draggable={false}
              data-testid="one-to-one-layer"
              onLoad={() => setOneToOneLoaded(oneToOneSrc)}
              className="pointer-events-none absolute inset-0 h-full w-full object-contain"
              style={{ visibility: "hidden" }}
            />
          )}
          {placed && zoomWindow && (
            <img
              src={zoomWindow.src}
              alt=""
              aria-hidden="true"
              draggable={false}
              data-testid="zoom-window"
              className="pointer-events-none absolute max-w-none"
              style={{ left: `${placed.left}%`, top: `${placed.top}%`, width: `${placed.width}%`, height: `${placed.height}%` }}
            />
          )}
          {overlay}
        </div>
      </div>
      {pending?.src && (
        <img
          key={pending.src}
          src={pending.src}
          alt=""
          aria-hidden="true"
          className="pointer-events-none absolute left-0 top-0 h-px w-px opacity-0"
          onLoad={() => onPendingLoad(pending)}
        />
      )}
    </div>
  );
}
