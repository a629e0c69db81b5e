"""The sealing side of the vault, written independently of the app's C++ code
with the `cryptography` package: PBKDF2-HMAC-SHA256, AES-GCM sealed values
(nonce || ciphertext || tag), RSA-OAEP-SHA256 key wrapping and RSASSA-PSS
verification with the salt length detected."""

import base64
import hashlib
import os
from pathlib import Path

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

MIN_ITERATIONS = 600_000
NONCE_BYTES = 12

# The associated-data label of credential fields, shared with the app.
_LABEL_FILE = Path(__file__).resolve().parents[2] / "src" / "vault" / "credential_label.txt"
CREDENTIAL_LABEL = _LABEL_FILE.read_bytes()
assert len(CREDENTIAL_LABEL) == 34 and CREDENTIAL_LABEL.endswith(b":"), "bad credential label"

FIELDS = ("email", "password", "notes")


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def unb64(text: str) -> bytes:
    return base64.b64decode(text, validate=True)


def seal(key: bytes, plain: bytes, associated_data: bytes | None = None) -> bytes:
    nonce = os.urandom(NONCE_BYTES)
    return nonce + AESGCM(key).encrypt(nonce, plain, associated_data)


def open_sealed(key: bytes, sealed: bytes, associated_data: bytes | None = None) -> bytes:
    if len(sealed) < NONCE_BYTES + 16:
        raise ValueError("sealed value too short")
    return AESGCM(key).decrypt(sealed[:NONCE_BYTES], sealed[NONCE_BYTES:], associated_data)


def field_ad(field: str) -> bytes:
    return CREDENTIAL_LABEL + field.encode("ascii")


def password_key(password: str, salt: bytes, iterations: int) -> bytes:
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=iterations)
    return kdf.derive(password.encode("utf-8"))


def new_rsa_key(bits: int = 2048):
    return rsa.generate_private_key(public_exponent=65537, key_size=bits)


def public_b64(private_key) -> str:
    der = private_key.public_key().public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    return b64(der)


def load_public(public: str):
    return serialization.load_der_public_key(unb64(public))


_OAEP = padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA256()), algorithm=hashes.SHA256(),
                     label=None)


def wrap_for(account_key: bytes, public: str) -> str:
    return b64(load_public(public).encrypt(account_key, _OAEP))


def unwrap(private_key, wrapped: str) -> bytes:
    return private_key.decrypt(unb64(wrapped), _OAEP)


def make_keys(password: str, private_key, iterations: int = MIN_ITERATIONS) -> dict:
    """The user's vault key material, as the vault answer carries it."""
    salt = os.urandom(16)
    vault_key = os.urandom(32)
    pkcs8 = private_key.private_bytes(serialization.Encoding.DER,
                                      serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption())
    return {
        "kdf_salt": b64(salt),
        "kdf_iterations": iterations,
        "wrapped_vault_key": b64(seal(password_key(password, salt, iterations), vault_key)),
        "recovery_vault_key": b64(os.urandom(60)),
        "public_key": public_b64(private_key),
        "wrapped_private_key": b64(seal(vault_key, pkcs8)),
    }


def open_private_key(password: str, keys: dict):
    """Runs the key chain as the app does (used to check the app's output)."""
    pk = password_key(password, unb64(keys["kdf_salt"]), keys["kdf_iterations"])
    vault_key = open_sealed(pk, unb64(keys["wrapped_vault_key"]))
    der = open_sealed(vault_key, unb64(keys["wrapped_private_key"]))
    return serialization.load_der_private_key(der, password=None)


def seal_credentials(account_key: bytes, email: str, password: str, notes: str) -> dict:
    out = {}
    for field, text in zip(FIELDS, (email, password, notes)):
        out[field + "_ct"] = b64(seal(account_key, text.encode("utf-8"), field_ad(field))) if text else ""
    return out


def verify_pss(public: str, message: bytes, signature: bytes) -> bool:
    try:
        load_public(public).verify(
            signature, message,
            padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=padding.PSS.AUTO),
            hashes.SHA256())
        return True
    except (InvalidSignature, ValueError):
        return False


def proof_message(unix_seconds: int, method: str, path: str, body: bytes) -> bytes:
    return f"{unix_seconds}\n{method}\n{path}\n{hashlib.sha256(body).hexdigest()}".encode(
        "utf-8", "surrogateescape")
