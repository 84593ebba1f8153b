// The gallery client's errors: a refused gallery request carries its status;
// a refused Identity Toolkit exchange is FirebaseAuthError.
export { FirebaseAuthError } from "../api/identityToolkit";

export class GalleryApiError extends Error {
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.name = "GalleryApiError";
    this.status = status;
  }
}

export const isGalleryApiError = (error: unknown): error is GalleryApiError => error instanceof GalleryApiError;
